// What `gstation run` keeps of each pass: one JSON object a line, appended to the state file
// and flushed to the disk (write, then fsync) before the next pass, so that a crash loses at
// most the line being written. A line a crash cut short is dropped when the file is opened.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace gstation {

// $XDG_STATE_HOME/gstation/passes.jsonl, else ~/.local/state/gstation/passes.jsonl; empty when
// neither variable is set.
std::string defaultStateFile();

class PassRecordFile {
  public:
    // Creates the file (and its folder) when missing. Throws std::runtime_error.
    explicit PassRecordFile(const std::string &path);
    ~PassRecordFile();
    PassRecordFile(const PassRecordFile &) = delete;
    PassRecordFile &operator=(const PassRecordFile &) = delete;

    // The last record in the file; null when there is none (or it does not read).
    nlohmann::json lastRecord() const;

    // Appends one line and waits for the disk; false, with `why`, when it failed.
    bool append(const nlohmann::json &record, std::string &why);
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace gstation
