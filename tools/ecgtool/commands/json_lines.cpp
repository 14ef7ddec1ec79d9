/*
 * Builds the JSON report lines and keeps the totals behind them in one process-wide state.
 * start_report has to come first, because it resets the totals, sets the JSON switch and starts
 * the clock. Each report_record then adds to the totals that report_summary writes out. In text
 * mode the three reporting functions write nothing.
 */
#include "commands/json_lines.hpp"

#include <chrono>
#include <cmath>

#include "records/base/standard_streams.hpp"

namespace ecgtool {

namespace {

struct ReportState {
    std::string command;
    bool json = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::size_t records = 0;
    std::uint64_t frames = 0, bytes_in = 0, bytes_out = 0;
    // Set once a record carries bytes_in, so the summary leaves out sizes and ratio for commands
    // that report none.
    bool any_bytes = false;
};

ReportState& state() {
    static ReportState s;
    return s;
}

std::uint64_t count_or_zero(const Json& o, const char* key) {
    const auto it = o.find(key);
    // The JSON library keeps signed and unsigned integers apart, so a count set from a signed int
    // adds 0 even when positive. Store counts in unsigned types.
    return it != o.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

} // namespace

void start_report(const std::string& command, bool json) {
    ReportState& s = state();
    // Replacing the whole state also restarts the clock, through the member's initializer.
    s = ReportState();
    s.command = command;
    s.json = json;
}

bool json_report() { return state().json; }

double work_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - state().start).count();
}

Json report_object(const char* type) {
    Json o;
    o["type"] = type;
    o["command"] = state().command.empty() ? Json() : Json(state().command);
    return o;
}

std::string json_line(const Json& object) {
    // NaN and infinities are not JSON: dump writes them as null.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void report_record(const Json& record) {
    ReportState& s = state();
    if (!s.json) return;
    ++s.records;
    s.frames += count_or_zero(record, "frames");
    // bytes_out is added only for records that have bytes_in as well.
    if (record.contains("bytes_in")) {
        s.any_bytes = true;
        s.bytes_in += count_or_zero(record, "bytes_in");
        s.bytes_out += count_or_zero(record, "bytes_out");
    }
    Json o = record;
    o["work_seconds"] = work_seconds();
    write_report(json_line(o));
}

int report_summary(int status) {
    const ReportState& s = state();
    if (!s.json) return status;
    Json o = report_object("summary");
    o["records"] = s.records;
    o["frames"] = s.frames;
    if (s.any_bytes) {
        o["bytes_in"] = s.bytes_in;
        o["bytes_out"] = s.bytes_out;
        // Input over output: 3000 bytes in and 1000 out give 3. With no output it is 0, which
        // avoids dividing by zero.
        o["ratio"] = s.bytes_out > 0 ? static_cast<double>(s.bytes_in) / static_cast<double>(s.bytes_out) : 0.0;
    }
    o["work_seconds"] = work_seconds();
    o["status"] = status;
    write_report(json_line(o));
    return status;
}

void report_error(const std::string& message, int status) {
    const ReportState& s = state();
    if (!s.json) return;
    Json o = report_object("error");
    o["error"] = message;
    o["status"] = status;
    write_report(json_line(o));
}

} // namespace ecgtool
