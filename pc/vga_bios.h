#pragma once
// The video BIOS (INT 10h): mode sets for 03h, 12h and 13h with their register tables, default
// palettes and the text font; the cursor, the teletype, scrolling; the palette and DAC services.
// Like the ROM on a real adapter it is a client of the VGA: it programs the registers through the
// ports, which the machine traces, and reaches video memory through the CPU window. Its state
// lives in the BIOS data area at 0040:0049h on.
#include "pc/cpu.h"

#include <cstdint>

namespace pc {

class Machine;

class VideoBios {
  public:
    explicit VideoBios(Machine& machine) : m_(machine) {}

    // Power-on: text mode 03h, cleared screen, cursor at 0,0.
    void reset();
    // INT 10h.
    void interrupt(Regs& regs);

  private:
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);
    void outIndexed(std::uint16_t port, std::uint8_t index, std::uint8_t value);
    std::uint8_t inIndexed(std::uint16_t port, std::uint8_t index);
    void writeAttribute(std::uint8_t index, std::uint8_t value);
    std::uint8_t readAttribute(std::uint8_t index);
    void attributeDisplayOn();
    std::uint8_t readVideo(std::uint32_t linear);
    void writeVideo(std::uint32_t linear, std::uint8_t value);
    void writeVideoWord(std::uint32_t linear, std::uint16_t value);

    void setMode(std::uint8_t mode, bool keepMemory);
    void loadDefaultDac(std::uint8_t mode);
    void clearPlanes();
    void loadFont();
    bool graphicsMode();
    void teletype(std::uint8_t ch, std::uint8_t colour);
    void drawGlyph(int row, int column, std::uint8_t ch, std::uint8_t colour);
    void scrollUp(int lines, std::uint8_t blank, int top, int left, int bottom, int right);
    void scrollGraphicsUp(int lines, std::uint8_t colour, int top, int bottom);
    void setCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column);
    void writeCursorRegisters();
    std::uint32_t textCell(std::uint8_t page, int row, int column);
    void setCursorShape(std::uint16_t shape);
    void selectPage(std::uint8_t page);
    void readCharacter(Regs& regs);
    void writeCharacters(const Regs& regs);
    void attributeServices(Regs& regs);
    void adapterServices(Regs& regs);
    std::uint8_t bdaByte(std::uint16_t offset);
    std::uint16_t bdaWord(std::uint16_t offset);
    void setBdaByte(std::uint16_t offset, std::uint8_t value);
    void setBdaWord(std::uint16_t offset, std::uint16_t value);

    Machine& m_;
};

} // namespace pc
