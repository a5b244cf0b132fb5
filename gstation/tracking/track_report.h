// What the operator sees of the tracking: the live status line on a terminal (plain lines at
// a steady rate otherwise), a line for each event (a pass planned, AOS with its plan, a
// device failing or answering again), the summary at the end, and the JSON log of every step.
#pragma once

#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tracking/track_status.h"

namespace gstation {

// "05:12:31 tracking  az 123.4 el  34.5 | cmd 123.4  34.5 | read 123.0  34.1 | ..." one
// line, no line end.
std::string statusLine(const TrackStatus &s);

// The status line laid out for a terminal `width` columns wide: whole fields in their order
// of importance (the satellite, the antenna and its error, the frequencies the radio holds,
// the countdown; then the time, the command, range and rate, the devices), on one line when
// they fit short of the last column, else on two; what fits on neither is left out. A field
// is never cut (unless one alone is wider than the terminal). Width 0: one line, all fields.
std::vector<std::string> statusLines(const TrackStatus &s, std::size_t width);

// The summary: for each pass AOS, TCA and LOS, the plan, the commands each device took,
// the largest pointing error, the frequencies swept and the device errors.
std::string summaryText(const TrackSummary &summary);

class StatusPrinter : public TrackObserver {
  public:
    // terminal: one line redrawn in place, cut to `width` columns when that is known (a
    // longer one would wrap and could not be redrawn); else a plain line every `plainEvery`
    // seconds of track time while tracking and every minute while waiting. Events always.
    StatusPrinter(std::ostream &out, bool terminal, std::size_t width = 0,
                  double plainEvery = 10.0);

    void onStep(const TrackStatus &s) override;
    void onPassPlanned(const PassReport &pass, int passNumber) override;
    void onEnd(const TrackSummary &summary) override;
    void onPassEnded(const PassReport &pass, int passNumber) override;

    // Asked for the terminal's width before each redraw (after a resize).
    void setWidthSource(std::function<std::size_t()> source) { widthSource_ = std::move(source); }

  private:
    void event(const std::string &line);
    void deviceEvents(const TrackStatus &s);
    void linearEvents(const TrackStatus &s);
    void clearLive();

    std::ostream &out_;
    bool terminal_;
    std::size_t width_;
    double plainEvery_;
    std::function<std::size_t()> widthSource_;
    int liveLines_ = 0;  // of the status on the screen
    std::optional<UnixTime> lastPlain_;
    TrackPhase lastPhase_ = TrackPhase::Waiting;
    bool rotatorOk_ = true, transceiverOk_ = true;
    bool outside_ = false;  // the linear transponder's point was outside its passband
    std::string rotatorWhy_, transceiverWhy_;
    std::string plan_;
};

// --log FILE: one JSON object a line (statusJson, the dashboard's keys), each written out at
// once so that nothing is lost when the program is stopped.
class JsonStepLog : public TrackObserver {
  public:
    explicit JsonStepLog(const std::string &path);  // throws when it cannot be created
    void onStep(const TrackStatus &s) override;
    void onEnd(const TrackSummary &summary) override;

  private:
    std::string path_;
    std::ofstream out_;
};

}  // namespace gstation
