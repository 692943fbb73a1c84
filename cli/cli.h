// The command line: a method and its values in, the results or the reason they are refused
// out, on standard output and standard error. It needs no terminal and never touches one.
#pragma once

namespace tvx::cli {

// The exit status: 0 results printed, 1 values refused (or the output lost), 2 wrong use.
int run(int argc, char** argv);

}  // namespace tvx::cli
