// The subcommands of the qxstring command that work on whole texts and objects, and what the
// subcommands share: exit statuses and charset names.
#pragma once

#include <string>
#include <vector>

namespace qxcli {

// Exit statuses, as iconv gives them: 0 all converted; 1 input that could not be converted
// or read, or output that could not be written; 2 a usage error (found before any input is
// read).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The code page of a charset name as the command takes it: the library's names first, then
// numbers ("932") and the "cpNNNN" / "windows-NNNN" / "ibmNNN" forms of code pages that
// convert. 0 (after a one-line message) when the name is unknown or has no converter.
int resolveCharset(const std::string& name, const char* what);
bool hasConverter(int codePage);

int runSamples(const std::string& dir);
int runCall(const std::vector<std::string>& args);  // PROGID MEMBER [ARG...] [-- MEMBER ...]
int runMembers(const std::string& progId);
int runList();

}  // namespace qxcli
