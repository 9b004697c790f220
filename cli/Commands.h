// The subcommands of the qxstring command that work on whole texts and objects, and what the
// subcommands share: exit statuses and charset names.
#pragma once

#include <cstdint>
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
int runDate(const std::vector<std::string>& texts, bool local);

class Input;
class Output;
// The encoding dispatcher's names ("quoted-printable", "Q", "B", "uu", "url_rfc1738", ...):
// whether it knows one, and the whole-input encode and decode through it, with the charset
// step of the encoding members when a charset is given.
bool dispatcherKnows(const std::string& name, int32_t* mode = nullptr);
int encodeWhole(const std::string& codec, const std::string* charset, Input& in, Output& out);
int decodeWhole(const std::string& codec, const std::string* charset, Input& in, Output& out);

}  // namespace qxcli
