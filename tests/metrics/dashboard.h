// The shipped Grafana dashboard, read from the source tree, and its panels' queries.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tvx::test {

inline nlohmann::json dashboard() {
    std::ifstream in(std::string(TOVRIX_DOC_DIR) + "/grafana/tovrix-dashboard.json");
    return nlohmann::json::parse(in, nullptr, false);
}

inline std::vector<std::string> dashboard_queries() {
    std::vector<std::string> out;
    const nlohmann::json d = dashboard();
    for (const nlohmann::json& p : d["panels"])
        for (const nlohmann::json& t : p.value("targets", nlohmann::json::array()))
            out.push_back(t["expr"]);
    return out;
}

}  // namespace tvx::test
