// The small layer that stands in for the operating-system services the text core uses:
// the process ANSI code page, user and computer names, system error text and a recursive lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace quidlex::platform {

// The process-wide ANSI code page. It starts as 1252, or as the number in the environment
// variable QX_ANSI_CODEPAGE (read once, at first use); setAnsiCodePage changes it for the
// whole process. Conversions read it every time they need it.
int ansiCodePage();
void setAnsiCodePage(int codePage);

// The login name of the process's user, fetched once per process ("" when unknown).
const std::string& userName();

// The host name, fetched once per process; "Win32" when the query fails.
const std::string& computerName();

// The system's message text for an error number (errno values); never empty.
std::string systemErrorText(int errorNumber);

// The calling thread's last error number (errno).
int lastErrorNumber();

// Suspends the calling thread.
void sleepMilliseconds(uint32_t ms);

// A recursive mutual-exclusion lock: the thread that holds it may enter it again.
using RecursiveLock = std::recursive_mutex;

}  // namespace quidlex::platform
