// Input and output of the qxstring command: inputs read in blocks, one file after another (or
// standard input), and one output that notices every write error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qxcli {

// Several input files read as one stream of bytes, in blocks. "-" (or no file) is standard
// input. A file that cannot be opened or read ends the stream with an error message.
class Input {
public:
    explicit Input(std::vector<std::string> files);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Appends up to max bytes to buf; false at the end of all inputs or on an error (then
    // error() is set and a message has been printed).
    bool read(std::string& buf, size_t max);
    bool error() const { return m_error; }
    // The name of the input being read, for messages ("standard input" for stdin).
    const std::string& currentName() const { return m_name; }
    // Total size of the inputs when known (regular files only), else 0.
    uint64_t knownTotal() const { return m_total; }

private:
    bool openNext();

    std::vector<std::string> m_files;
    size_t m_next = 0;
    FILE* m_file = nullptr;
    bool m_isStdin = false;
    bool m_error = false;
    std::string m_name;
    uint64_t m_total = 0;
};

// Standard output or a file given with -o. A failed write (a full disk, a closed pipe when
// SIGPIPE is ignored) prints the system's message once and is remembered.
class Output {
public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool open(const std::string& path);  // "" or "-" for standard output
    bool write(const void* data, size_t n);
    bool finish();  // flushes; false when any write failed
    bool failed() const { return m_failed; }

private:
    void fail();

    FILE* m_file = stdout;
    bool m_owned = false;
    bool m_failed = false;
    std::string m_name = "standard output";
};

// Reads all of an input (for the commands that need a whole text, such as samples).
bool readWhole(const std::string& path, std::string& out);

}  // namespace qxcli
