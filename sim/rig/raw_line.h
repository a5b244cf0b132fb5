// A line with nothing behind it but the test: it takes what the library writes and sends what
// the test asks it to.
#pragma once

#include "line_emulator.h"

namespace rigsim {

class RawLine : public LineEmulator {
  public:
    RawLine() { Start(); }
    ~RawLine() override { Stop(); }

  protected:
    void OnBytes(const Bytes &) override {}
};

}  // namespace rigsim
