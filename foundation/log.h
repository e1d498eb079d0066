#pragma once

#include <string>

namespace qn {

// Free logging functions on the process-wide log system.
void log(const std::string &message, const std::string &level = {}, const std::string &details = {});
void debug(const std::string &message, const std::string &details = {});
void warn(const std::string &message, const std::string &details = {});
void error(const std::string &message, const std::string &details = {});
void set_log_level(int mask);
void set_log_detailed(bool flag);
void flush_log();

} // namespace qn
