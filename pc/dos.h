#pragma once
// DOS as a program sees it through INT 21h: the environment block and the program segment prefix,
// memory control blocks for allocate (48h), release (49h) and resize (4Ah), print string (09h),
// exit (4Ch), and open, read, seek, close (3Dh, 3Fh, 42h, 3Eh) on host files that the host has
// named. A program can open only those files: nothing else of the host is reachable.
#include "pc/cpu.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pc {

class Machine;

// What the loader puts in conventional memory: the image right after the PSP, then the stack.
struct ProgramImage {
    std::vector<std::uint8_t> bytes;
    std::uint16_t stackBytes = 2048;
};

struct LoadedProgram {
    std::uint16_t psp = 0;
    std::uint16_t imageSegment = 0; // psp + 10h
    std::uint16_t ss = 0;
    std::uint16_t sp = 0;
};

class Dos {
  public:
    // DOS error codes, returned in AX with the carry flag set.
    enum Error : std::uint16_t {
        kInvalidFunction = 0x01,
        kFileNotFound = 0x02,
        kPathNotFound = 0x03,
        kTooManyOpenFiles = 0x04,
        kAccessDenied = 0x05,
        kInvalidHandle = 0x06,
        kArenaTrashed = 0x07,
        kInsufficientMemory = 0x08,
        kInvalidBlock = 0x09,
        kInvalidAccess = 0x0C,
    };

    static constexpr std::uint16_t kFirstMcb = 0x0100; // the arena starts after the DOS kernel
    static constexpr std::uint16_t kArenaEnd = 0xA000; // 640 KB of conventional memory

    struct MemoryBlock {
        std::uint16_t segment; // first paragraph after the control block
        std::uint16_t paragraphs;
        std::uint16_t owner; // PSP of the owner, 0 when free
    };

    explicit Dos(Machine& machine);
    ~Dos();
    void reset();

    // The environment strings ("NAME=value") that the next program gets.
    void setEnvironment(std::vector<std::string> variables);
    // Lets the program open `hostPath` under `dosName` (matched without regard to case). A file that
    // is not `writable` carries the read-only attribute: opening it for writing fails with access
    // denied, as DOS does. The host file itself is only read.
    void mapFile(std::string dosName, std::filesystem::path hostPath, bool writable = false);

    // The segment the next program's image will be loaded at, so that an image can be laid out.
    std::uint16_t nextImageSegment() const;
    LoadedProgram load(const ProgramImage& image);
    // A program for a host that calls program code, such as the module player, from outside it:
    // loaded, and trimmed to its image and stack as a program does at its start (function 4Ah),
    // so that the code finds room for its own blocks.
    LoadedProgram loadTrimmed(const ProgramImage& image = {std::vector<std::uint8_t>(64, 0), 2048});

    void interrupt21(Regs& regs);

    // The arena as the memory control blocks describe it, for tests and the final report.
    std::vector<MemoryBlock> memoryBlocks() const;
    std::uint16_t environmentSegment() const { return environment_; }
    const LoadedProgram& program() const { return program_; }

  private:
    struct OpenFile {
        std::FILE* file = nullptr;
        bool writable = false;
    };
    struct MappedFile {
        std::filesystem::path hostPath;
        bool writable = false;
    };

    void allocate(Regs& r);
    void release(Regs& r);
    void resize(Regs& r);
    void printString(Regs& r);
    void open(Regs& r);
    void close(Regs& r);
    void readFile(Regs& r);
    void seek(Regs& r);
    void fail(Regs& r, Error e);

    void writeMcb(std::uint16_t mcb, char kind, std::uint16_t owner, std::uint16_t paragraphs);
    std::optional<std::uint16_t> allocateBlock(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t* largest);
    void mergeFree();
    std::string readAsciiz(std::uint16_t segment, std::uint16_t offset, std::size_t max);

    Machine& m_;
    std::vector<std::string> variables_;
    std::map<std::string, MappedFile> files_;
    std::map<std::uint16_t, OpenFile> open_;
    std::uint16_t environment_ = 0;
    LoadedProgram program_;
};

} // namespace pc
