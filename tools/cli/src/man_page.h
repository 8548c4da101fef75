// The man page, vexa(1), made from the command tree and the table of
// environment variables; the build writes it with `vexa --generate man`.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vexa::cli {

inline constexpr const char* kManPage = "man";
std::string manPage(const CLI::App& root);

}  // namespace vexa::cli
