// The headless render's progress line on a terminal: never wider than the terminal, so that it
// never wraps and its redraws leave nothing of a longer line behind, with the time taken.
#include "host/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What a terminal of `columns` shows of the progress bar's output, each redraw apart.
struct Drawn {
    std::vector<std::string> redraws; // the text after each carriage return, the erasing stripped
    bool erasesEachTime = true;
};

Drawn drawnOn(int columns, const std::vector<std::pair<std::uint64_t, std::string>>& updates) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        host::Progress progress(out, 4000, columns);
        for (const auto& [frames, part] : updates) progress.update(frames, part);
        progress.finish(4000);
    }
    std::fclose(out);
    std::string all(text, size);
    std::free(text);
    Drawn d;
    for (std::size_t at = all.find('\r'); at != std::string::npos; at = all.find('\r', at + 1)) {
        std::size_t end = all.find_first_of("\r\n", at + 1);
        std::string redraw = all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        const std::string erase = "\x1b[K";
        if (redraw.size() >= erase.size() && redraw.compare(redraw.size() - erase.size(), erase.size(), erase) == 0)
            redraw.resize(redraw.size() - erase.size());
        else
            d.erasesEachTime = false;
        d.redraws.push_back(redraw);
    }
    return d;
}

TEST(Progress, TheLineFitsANarrowTerminalAndErasesWhatALongerOneLeft) {
    const std::vector<std::pair<std::uint64_t, std::string>> updates = {
        {100, "Title screens"}, {2000, "Logo slide-out and fade"}, {2100, "Rain drops"}};
    for (int columns : {24, 40, 60, 80, 132}) {
        Drawn d = drawnOn(columns, updates);
        ASSERT_EQ(d.redraws.size(), updates.size() + 1) << columns << " columns";
        EXPECT_TRUE(d.erasesEachTime) << columns << " columns";
        for (const std::string& line : d.redraws) EXPECT_LT(int(line.size()), columns) << "\"" << line << "\"";
    }
    // Wide enough, the bar, the frames, the time taken and the part, whole.
    Drawn wide = drawnOn(100, updates);
    EXPECT_EQ(wide.redraws[1].substr(0, 1), "[");
    EXPECT_NE(wide.redraws[1].find(" 2000/4000 frames 0:00  Logo slide-out and fade"), std::string::npos)
        << wide.redraws[1];
    EXPECT_NE(wide.redraws.back().find(" 4000/4000 frames 0:00  done"), std::string::npos) << wide.redraws.back();
}

} // namespace
