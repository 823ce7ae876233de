#pragma once
// The show on the virtual PC: the program built on the machine's platform, its image loaded by
// DOS at the segment the platform was given, and run from its entry to its exit.
#include "native/machine_platform.h"
#include "pc/machine.h"
#include "shell/program.h"

namespace native {

class Show {
  public:
    explicit Show(pc::Machine& machine);
    // Loads the program and runs it to its exit; returns the exit code (-1 when halted).
    int run();

    shell::Program& program() { return program_; }
    const pc::LoadedProgram& loaded() const { return loaded_; }

  private:
    pc::Machine& m_;
    MachinePlatform platform_;
    shell::Program program_;
    pc::LoadedProgram loaded_;
};

} // namespace native
