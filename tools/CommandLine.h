// The command-line conventions the tools share: options before, after or between the positional
// arguments, "--name value" and "--name=value", "--" ending the options, -h/--help, --version.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace tools {

constexpr char kVersion[] = "1.1.0";

// A command line the tool cannot take; the tool prints it with its usage and exits with code 2.
struct UsageError {
    std::string text;
};

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // a flag given has the value "1"
    bool help = false;
};

// Parses args (the words after the command). valued names the options that take a value, flags
// those that take none; any other option is a UsageError.
Args Parse(const std::vector<std::string>& args, const std::vector<std::string>& valued,
           const std::vector<std::string>& flags);

}  // namespace tools
