#include "pc/dos.h"

#include "pc/machine.h"

#include <algorithm>
#include <cctype>

namespace pc {

namespace {

constexpr std::uint16_t kPspParagraphs = 0x10;
constexpr std::size_t kMaxHandles = 20;
constexpr std::uint16_t kFirstHandle = 5; // 0-4 are the standard devices
const char kProgramName[] = "C:\\VELQUIST.EXE";

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::uint16_t paragraphsFor(std::size_t bytes) { return std::uint16_t((bytes + 15) / 16); }

} // namespace

Dos::Dos(Machine& machine) : m_(machine) {}

Dos::~Dos() {
    for (auto& [handle, f] : open_) std::fclose(f.file);
}

void Dos::reset() {
    for (auto& [handle, f] : open_) std::fclose(f.file);
    open_.clear();
    writeMcb(kFirstMcb, 'Z', 0, std::uint16_t(kArenaEnd - kFirstMcb - 1));
    environment_ = 0;
    program_ = {};
}

void Dos::setEnvironment(std::vector<std::string> variables) { variables_ = std::move(variables); }

void Dos::mapFile(std::string dosName, std::filesystem::path hostPath, bool writable) {
    files_[upper(std::move(dosName))] = {std::move(hostPath), writable};
}

// The environment block: the strings, each ending in 0, a 0 after the last, then a word count of 1
// and the program's full name, as DOS 3 and later leave it.
static std::vector<std::uint8_t> environmentBlock(const std::vector<std::string>& variables) {
    std::vector<std::uint8_t> env;
    for (const std::string& v : variables) {
        env.insert(env.end(), v.begin(), v.end());
        env.push_back(0);
    }
    if (variables.empty()) env.push_back(0);
    env.push_back(0);
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), kProgramName, kProgramName + sizeof kProgramName);
    return env;
}

std::uint16_t Dos::nextImageSegment() const {
    std::uint16_t envParagraphs = paragraphsFor(environmentBlock(variables_).size());
    return std::uint16_t(kFirstMcb + 1 + envParagraphs + 1 + kPspParagraphs);
}

LoadedProgram Dos::load(const ProgramImage& image) {
    reset();
    Memory& mem = m_.memory();
    std::vector<std::uint8_t> env = environmentBlock(variables_);

    std::uint16_t largest = 0;
    environment_ = *allocateBlock(paragraphsFor(env.size()), 0xFFFF, &largest);
    mem.copyIn(environment_, 0, env);

    // The program's block takes all the memory that is left, as DOS gives it to an EXE whose
    // header asks for the maximum; the program trims it itself.
    allocateBlock(0xFFFF, 0, &largest);
    std::uint16_t psp = *allocateBlock(largest, 0, &largest);
    std::uint16_t envMcb = std::uint16_t(environment_ - 1);
    std::uint16_t pspMcb = std::uint16_t(psp - 1);
    mem.write16(envMcb, 1, psp);
    mem.write16(pspMcb, 1, psp);

    // Program segment prefix: INT 20h, top of memory, the environment, an empty command tail.
    for (std::uint16_t i = 0; i < 0x100; ++i) mem.write8(psp, i, 0);
    mem.write16(psp, 0x00, 0x20CD);
    mem.write16(psp, 0x02, kArenaEnd);
    mem.write16(psp, 0x2C, environment_);
    mem.write8(psp, 0x80, 0);
    mem.write8(psp, 0x81, 0x0D);

    program_.psp = psp;
    program_.imageSegment = std::uint16_t(psp + kPspParagraphs);
    std::size_t imageParagraphs = paragraphsFor(image.bytes.size());
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        mem.write8(std::uint16_t(program_.imageSegment + i / 16), std::uint16_t(i % 16), image.bytes[i]);
    program_.ss = std::uint16_t(program_.imageSegment + imageParagraphs);
    program_.sp = image.stackBytes;
    return program_;
}

LoadedProgram Dos::loadTrimmed(const ProgramImage& image) {
    LoadedProgram p = load(image);
    Regs r;
    r.es = p.psp;
    r.bx = std::uint16_t(p.ss - p.psp + p.sp / 16 + 1);
    resize(r);
    return p;
}

void Dos::writeMcb(std::uint16_t mcb, char kind, std::uint16_t owner, std::uint16_t paragraphs) {
    Memory& mem = m_.memory();
    mem.write8(mcb, 0, std::uint8_t(kind));
    mem.write16(mcb, 1, owner);
    mem.write16(mcb, 3, paragraphs);
}

std::vector<Dos::MemoryBlock> Dos::memoryBlocks() const {
    Memory& mem = const_cast<Machine&>(m_).memory();
    std::vector<MemoryBlock> blocks;
    std::uint16_t mcb = kFirstMcb;
    while (blocks.size() < 0x10000) {
        char kind = char(mem.read8(mcb, 0));
        if (kind != 'M' && kind != 'Z') break; // a trashed arena ends the walk
        MemoryBlock b{std::uint16_t(mcb + 1), mem.read16(mcb, 3), mem.read16(mcb, 1)};
        blocks.push_back(b);
        if (kind == 'Z') break;
        std::uint32_t next = std::uint32_t(mcb) + 1 + b.paragraphs;
        if (next >= kArenaEnd) break;
        mcb = std::uint16_t(next);
    }
    return blocks;
}

void Dos::mergeFree() {
    Memory& mem = m_.memory();
    std::uint16_t mcb = kFirstMcb;
    for (;;) {
        char kind = char(mem.read8(mcb, 0));
        if (kind != 'M') return;
        std::uint16_t size = mem.read16(mcb, 3);
        std::uint16_t next = std::uint16_t(mcb + 1 + size);
        if (mem.read16(mcb, 1) == 0 && mem.read16(next, 1) == 0) {
            char nextKind = char(mem.read8(next, 0));
            writeMcb(mcb, nextKind, 0, std::uint16_t(size + 1 + mem.read16(next, 3)));
            continue;
        }
        mcb = next;
    }
}

// First fit, as DOS's default strategy. Reports the largest free block when nothing fits.
std::optional<std::uint16_t> Dos::allocateBlock(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t* largest) {
    mergeFree();
    Memory& mem = m_.memory();
    *largest = 0;
    for (const MemoryBlock& b : memoryBlocks()) {
        if (b.owner != 0) continue;
        *largest = std::max(*largest, b.paragraphs);
        if (b.paragraphs < paragraphs) continue;
        std::uint16_t mcb = std::uint16_t(b.segment - 1);
        char kind = char(mem.read8(mcb, 0));
        if (b.paragraphs > paragraphs) {
            std::uint16_t rest = std::uint16_t(b.segment + paragraphs);
            writeMcb(rest, kind, 0, std::uint16_t(b.paragraphs - paragraphs - 1));
            kind = 'M';
        }
        std::uint16_t holder = owner == 0xFFFF ? std::uint16_t(8) : owner;
        if (holder == 0) holder = b.segment; // a program's own block is owned by its PSP
        writeMcb(mcb, kind, holder, paragraphs);
        return b.segment;
    }
    return std::nullopt;
}

void Dos::fail(Regs& r, Error e) {
    r.ax = e;
    r.carry = true;
}

void Dos::interrupt21(Regs& r) {
    r.carry = false;
    switch (r.ah()) {
    case 0x09: printString(r); break;
    case 0x25: m_.memory().writeFar(0, std::uint16_t(r.al() * 4), FarPtr{r.dx, r.ds}); break;
    case 0x30:
        r.ax = 0x0005;
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x35: {
        FarPtr p = m_.memory().readFar(0, std::uint16_t(r.al() * 4));
        r.bx = p.offset;
        r.es = p.segment;
        break;
    }
    case 0x3D: open(r); break;
    case 0x3E: close(r); break;
    case 0x3F: readFile(r); break;
    case 0x42: seek(r); break;
    case 0x48: allocate(r); break;
    case 0x49: release(r); break;
    case 0x4A: resize(r); break;
    case 0x4C: {
        for (auto& [handle, f] : open_) std::fclose(f.file);
        open_.clear();
        throw ProgramTerminated{r.al()};
    }
    default: Machine::notice("dos", "unimplemented INT 21h function"); fail(r, kInvalidFunction);
    }
}

void Dos::allocate(Regs& r) {
    std::uint16_t largest = 0;
    std::uint16_t owner = program_.psp ? program_.psp : std::uint16_t(8);
    if (auto seg = allocateBlock(r.bx, owner, &largest)) {
        r.ax = *seg;
        return;
    }
    fail(r, kInsufficientMemory);
    r.bx = largest;
}

void Dos::release(Regs& r) {
    Memory& mem = m_.memory();
    std::uint16_t mcb = std::uint16_t(r.es - 1);
    char kind = char(mem.read8(mcb, 0));
    bool known = false;
    for (const MemoryBlock& b : memoryBlocks()) known |= b.segment == r.es;
    if ((kind != 'M' && kind != 'Z') || !known) return fail(r, kInvalidBlock);
    mem.write16(mcb, 1, 0);
    mergeFree();
}

void Dos::resize(Regs& r) {
    Memory& mem = m_.memory();
    std::uint16_t mcb = std::uint16_t(r.es - 1);
    char kind = char(mem.read8(mcb, 0));
    bool known = false;
    for (const MemoryBlock& b : memoryBlocks()) known |= b.segment == r.es && b.owner != 0;
    if ((kind != 'M' && kind != 'Z') || !known) return fail(r, kInvalidBlock);
    mergeFree();
    std::uint16_t size = mem.read16(mcb, 3);
    std::uint16_t owner = mem.read16(mcb, 1);
    // What the block could grow to: itself plus a free block right after it.
    std::uint32_t available = size;
    std::uint16_t next = std::uint16_t(mcb + 1 + size);
    char nextKind = 'Z';
    if (kind == 'M' && mem.read16(next, 1) == 0) {
        available += 1u + mem.read16(next, 3);
        nextKind = char(mem.read8(next, 0));
    } else if (kind == 'M') {
        nextKind = 'M';
    }
    if (r.bx > available) {
        fail(r, kInsufficientMemory);
        r.bx = std::uint16_t(available);
        return;
    }
    bool absorbed = available != size;
    char tail = absorbed ? nextKind : kind;
    if (r.bx < available) {
        std::uint16_t rest = std::uint16_t(r.es + r.bx);
        writeMcb(rest, tail, 0, std::uint16_t(available - r.bx - 1));
        writeMcb(mcb, 'M', owner, r.bx);
    } else {
        writeMcb(mcb, tail, owner, r.bx);
    }
    mergeFree();
}

// Function 09h: DS:DX up to the '$' goes to the console, which writes through the BIOS teletype.
void Dos::printString(Regs& r) {
    Memory& mem = m_.memory();
    std::uint16_t offset = r.dx;
    for (std::uint32_t n = 0; n < 0x10000; ++n) {
        std::uint8_t c = mem.read8(r.ds, offset++);
        if (c == '$') break;
        Regs tty;
        tty.ax = std::uint16_t(0x0E00 | c);
        tty.bx = 0x0007;
        m_.intr(0x10, tty);
    }
    r.setAl('$');
}

std::string Dos::readAsciiz(std::uint16_t segment, std::uint16_t offset, std::size_t max) {
    std::string s;
    for (std::size_t i = 0; i < max; ++i) {
        char c = char(m_.memory().read8(segment, std::uint16_t(offset + i)));
        if (c == 0) return s;
        s.push_back(c);
    }
    return {}; // no terminator within the limit: not a valid name
}

void Dos::open(Regs& r) {
    std::string name = upper(readAsciiz(r.ds, r.dx, 128));
    int access = r.al() & 7;
    if (access > 2) return fail(r, kInvalidAccess);
    auto it = files_.find(name);
    if (name.empty() || it == files_.end()) return fail(r, kFileNotFound);
    if (access != 0 && !it->second.writable) return fail(r, kAccessDenied);
    if (open_.size() >= kMaxHandles - kFirstHandle) return fail(r, kTooManyOpenFiles);
    // This DOS has no write function, so the host file is only ever read: a file the host mapped as
    // writable opens in any access mode even where the host user may not write it.
    std::FILE* f = std::fopen(it->second.hostPath.c_str(), "rb");
    if (!f) return fail(r, kFileNotFound);
    std::uint16_t handle = kFirstHandle;
    while (open_.count(handle)) ++handle;
    open_[handle] = {f, access != 0};
    r.ax = handle;
}

void Dos::close(Regs& r) {
    auto it = open_.find(r.bx);
    if (it == open_.end()) return fail(r, kInvalidHandle);
    std::fclose(it->second.file);
    open_.erase(it);
}

void Dos::readFile(Regs& r) {
    auto it = open_.find(r.bx);
    if (it == open_.end()) return fail(r, kInvalidHandle);
    std::vector<std::uint8_t> buffer(r.cx);
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), it->second.file);
    m_.memory().copyIn(r.ds, r.dx, std::span(buffer.data(), got));
    r.ax = std::uint16_t(got);
}

void Dos::seek(Regs& r) {
    auto it = open_.find(r.bx);
    if (it == open_.end()) return fail(r, kInvalidHandle);
    int origin = r.al();
    if (origin > 2) return fail(r, kInvalidFunction);
    std::int64_t delta = std::int32_t(std::uint32_t(r.cx) << 16 | r.dx);
    std::FILE* f = it->second.file;
    std::int64_t base = 0;
    if (origin == 1) base = std::ftell(f);
    if (origin == 2) {
        std::fseek(f, 0, SEEK_END);
        base = std::ftell(f);
    }
    std::int64_t target = base + delta;
    if (target < 0 || target > 0xFFFFFFFFll) return fail(r, kInvalidFunction);
    std::fseek(f, long(target), SEEK_SET);
    r.ax = std::uint16_t(target);
    r.dx = std::uint16_t(target >> 16);
}

} // namespace pc
