// The machine-readable result of a command (--json): in place of the report
// lines, one JSON object per record processed and one summary object, each
// on a line of its own on the report stream; a failure is one object
// {"type": "error", "error": "<message>", "status": N} instead.
//
// Every object has "type" ("record", "summary" or "error"), "command" and
// "work_seconds" (the command's run time so far). The summary counts the
// records and adds up their "frames", "bytes_in" and "bytes_out".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ecgtool {

// Objects keep their keys in the order they were set.
using Json = nlohmann::ordered_json;

// Starts the command's report: text lines, or JSON when json is set. The
// work_seconds of the objects count from here.
void start_report(const std::string& command, bool json);
bool json_report();
double work_seconds();

// An object of the given type with "type" and "command" set.
Json report_object(const char* type);

// One record object on the report stream (JSON reports only); its counts go
// into the summary.
void report_record(const Json& record);
// The summary object (JSON reports only); returns status.
int report_summary(int status);
// The error object (JSON reports only).
void report_error(const std::string& message, int status);

// The object as one line: UTF-8, control characters escaped, invalid UTF-8
// replaced, NaN and infinities written as null.
std::string json_line(const Json& object);

} // namespace ecgtool
