/*
 * Reads a list of inputs as one run of bytes and writes to one output, printing each failure to
 * stderr as it happens. Input::read pulls blocks from the current FILE and calls openNext whenever
 * none is open; an error sets m_error, which ends all further reading. Output keeps a similar
 * sticky flag, so finish has to be called and its result checked before the output counts as
 * written.
 */
#include "Io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qxcli {

Input::Input(std::vector<std::string> files) : m_files(std::move(files)) {
    if (m_files.empty()) m_files.push_back("-");
    for (const std::string& f : m_files) {
        struct stat st;
        // A stat that fails here is passed over in silence; openNext reports the problem when the
        // file's turn comes.
        if (f != "-" && ::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_total += static_cast<uint64_t>(st.st_size);
    }
}

Input::~Input() {
    if (m_file && !m_isStdin) std::fclose(m_file);
}

// False means either no inputs left or an error; only m_error tells the two apart.
bool Input::openNext() {
    if (m_file && !m_isStdin) std::fclose(m_file);
    m_file = nullptr;
    if (m_next >= m_files.size()) return false;
    const std::string& path = m_files[m_next++];
    m_isStdin = path == "-";
    m_name = m_isStdin ? "standard input" : path;
    if (m_isStdin) {
        m_file = stdin;
        return true;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "qxstring: %s: Is a directory\n", path.c_str());
        m_error = true;
        return false;
    }
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
        std::fprintf(stderr, "qxstring: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        m_error = true;
        return false;
    }
    return true;
}

bool Input::read(std::string& buf, size_t max) {
    while (!m_error) {
        if (!m_file && !openNext()) return false;
        const size_t old = buf.size();
        buf.resize(old + max);
        const size_t n = std::fread(&buf[old], 1, max, m_file);
        buf.resize(old + n);
        // A short block is returned as it is. Only a count of zero leads on to the error check and
        // the next file, so empty files are skipped and max must be above zero.
        if (n > 0) return true;
        if (std::ferror(m_file)) {
            std::fprintf(stderr, "qxstring: cannot read %s: %s\n", m_name.c_str(), std::strerror(errno));
            m_error = true;
            return false;
        }
        if (m_isStdin) {
            m_file = nullptr;  // standard input stays open for the process
        } else {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    return false;
}

Output::~Output() {
    if (m_owned && m_file) std::fclose(m_file);
}

bool Output::open(const std::string& path) {
    if (path.empty() || path == "-") return true;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        std::fprintf(stderr, "qxstring: cannot open %s for writing: %s\n", path.c_str(), std::strerror(errno));
        // Back to stdout, so that m_file is not left null; m_owned stays false and nothing closes
        // it.
        m_file = stdout;
        return false;
    }
    m_owned = true;
    m_name = path;
    return true;
}

void Output::fail() {
    if (!m_failed)
        std::fprintf(stderr, "qxstring: write error on %s: %s\n", m_name.c_str(), std::strerror(errno));
    m_failed = true;
}

bool Output::write(const void* data, size_t n) {
    if (m_failed) return false;
    if (n != 0 && std::fwrite(data, 1, n, m_file) != n) fail();
    return !m_failed;
}

bool Output::finish() {
    if (!m_failed && std::fflush(m_file) != 0) fail();
    if (m_owned && m_file) {
        // Closing can still report a failed write, which the destructor would ignore.
        if (std::fclose(m_file) != 0 && !m_failed) fail();
        m_file = nullptr;
        m_owned = false;
    }
    return !m_failed;
}

bool readWhole(const std::string& path, std::string& out) {
    Input in({path});
    out.clear();
    while (in.read(out, 1 << 20)) {
    }
    return !in.error();
}

}  // namespace qxcli
