// The help pager: a document shown one full screen at a time.
#pragma once

namespace tvx {

constexpr int help_lines = 24;
constexpr int help_width = 80;
// One page: 24 lines of exactly 80 characters, each with its terminator.
using help_page = char[help_lines][help_width + 1];

// Draws page pg of doc (last is the index of the last page shown) with its status line.
void page(const help_page* doc, int pg, int last);
// Shows doc from its first page until Esc; the caller saves and restores the screen.
void help(const help_page* doc, int last);

}  // namespace tvx
