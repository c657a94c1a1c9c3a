// The log file and the local-time helpers of every log and result line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Appends one line "YYYY-MM-DD HH:MM:SS text" to the log and echoes it on standard output.
// Any thread; never reports a failure (a line that cannot be written is lost in the file only).
void log(std::string_view text);

// $HOME/Library/Logs/Kavolind/app.log, or that relative path when HOME is not set.
std::filesystem::path log_pfad();

// The local time as "%H:%M".
std::string now_hm();

// Whether lines are echoed on standard output (on by default; tests that log a lot turn it off).
void log_echo(bool an);

// Echo on and no refused path remembered, as at the start of a process.
void log_zuruecksetzen();
