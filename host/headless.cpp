#include "host/headless.h"

#include "graphics/display.h"
#include "host/option_values.h"
#include "host/progress.h"
#include "host/render_outputs.h"
#include "host/signals.h"
#include "native/show.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

namespace host {

void TraceWriter::attach(pc::Machine& machine) {
    machine.setTraceSink([this](const pc::BusAccess& a) {
        char line[64];
        int n = std::snprintf(line, sizeof line, "%" PRId64 ".%06" PRId64 " %03Xh %d %-3s %0*Xh\n",
                              a.time / pc::kMicrosecond, a.time % pc::kMicrosecond, a.port, a.width,
                              a.direction == pc::Direction::In ? "in" : "out", a.width / 4, a.value);
        file_.write({reinterpret_cast<const std::uint8_t*>(line), std::size_t(n)});
    });
}

std::vector<std::pair<const char*, std::filesystem::path>> HeadlessOutputs::files() const {
    std::vector<std::pair<const char*, std::filesystem::path>> named;
    const std::pair<const char*, const std::optional<std::filesystem::path>*> all[] = {
        {"--report", &report}, {"--frames", &framesDir},           {"--frame-hashes", &frameHashes},
        {"--video", &video},   {"--contact-sheet", &contactSheet}, {"--wav", &wav},
        {"--trace", &trace}};
    for (auto [option, path] : all)
        if (*path) named.emplace_back(option, **path);
    return named;
}

bool HeadlessOutputs::toStandardOutput() const {
    for (const auto& [option, path] : files())
        if (namesStandardOutput(path)) return true;
    return false;
}

std::string silenceReason(const MachineSettings& settings) {
    if (!settings.card) return "there is no sound card (--no-card)";
    char port[8];
    std::snprintf(port, sizeof port, "%X", settings.cardPort);
    std::string value = settings.ultrasnd ? "ULTRASND=" + *settings.ultrasnd : "its ULTRASND";
    return std::string("the program found no card by ") + value + " (the card is at port " + port + ")";
}

namespace {

// One headless render: every output the options name, fed as the show runs and completed when it
// ends.
class HeadlessRender {
  public:
    HeadlessRender(pc::Machine& machine, const MachineSettings& settings, const HeadlessOutputs& out)
        : machine_(machine), settings_(settings), out_(out), observer_(machine, out.report.has_value()),
          soundUntil_(out.startAt) {
        rate_ = machine.card() ? machine.card()->outputRateHz() : 0;
        if (out.progress) progress_ = std::make_unique<Progress>(stderr, kShowFrames);
        outputs_ = openOutputs(machine, out, rate_, progress_.get());
        for (const auto& o : outputs_) takesSound_ |= o->takesSound();
        observer_.onAudio = [this](std::span<const std::int16_t> samples, std::uint32_t rate) {
            addSound(samples, rate);
        };
        observer_.onFrame = [this](const pc::Frame& f) { addFrame(f); };
    }

    RunReport run() {
        native::Show show(machine_);
        int code = show.run();
        if (int sig = stopSignal()) throw Interrupted(sig);
        return finish(code);
    }

  private:
    // Without a card the sound track is silence at the card's usual rate.
    static constexpr std::uint32_t kSilentRateHz = 44100;
    // More than the card's longest block of output (512 frames at its lowest rate, 27 ms).
    static constexpr pc::Time kSilenceLag = 100 * pc::kMillisecond;

    void giveSound(std::span<const std::int16_t> samples, std::uint32_t rate) {
        for (const auto& o : outputs_)
            if (o->takesSound()) o->sound(samples, rate);
    }

    // The sound track from --start-at on: what came before is dropped, and silence stands where
    // the card gives nothing (before its first output, or all along without a card), so that the
    // sound lasts as long as the pictures and stays in step with them.
    void addSound(std::span<const std::int16_t> samples, std::uint32_t rate) {
        pc::Time end = machine_.now();
        pc::Time begin = end - pc::cyclesToTime(samples.size() / 2, rate);
        if (end <= soundUntil_) return;
        rate_ = rate;
        addSilenceUntil(begin);
        std::size_t skip = 0;
        if (begin < soundUntil_) skip = std::size_t(pc::timeToCycles(soundUntil_ - begin, rate)) * 2;
        giveSound(samples.subspan(std::min(skip, samples.size())), rate);
        soundUntil_ = end;
    }

    void addSilenceUntil(pc::Time time) {
        if (time <= soundUntil_) return;
        if (!takesSound_) {
            soundUntil_ = time;
            return;
        }
        std::uint32_t rate = rate_ ? rate_ : kSilentRateHz;
        std::vector<std::int16_t> silence(std::size_t(pc::timeToCycles(time - soundUntil_, rate)) * 2);
        giveSound(silence, rate);
        soundUntil_ = time;
    }

    void addFrame(const pc::Frame& f) {
        if (stopSignal()) {
            machine_.requestHalt();
            return;
        }
        noteSilence();
        if (progress_) progress_->update(f.index + 1, observer_.currentName());
        for (const auto& o : outputs_) o->showFrame(f, observer_);
        if (f.time < out_.startAt) return;
        // The encoder takes the pictures only as far as it has their sound: while the card is
        // silent, silence follows the pictures a little behind, where no output of the card that
        // is yet to come can fall.
        addSilenceUntil(f.time - kSilenceLag);
        for (const auto& o : outputs_) o->frame(f);
    }

    // By its first effect the program has looked for the card: a show that has made no sound by
    // then stays silent, as it would on DOS, and the one line says why.
    void noteSilence() {
        if (silenceNoted_ || observer_.currentPart() == "startup") return;
        silenceNoted_ = true;
        if (observer_.audioFrames() > 0) return;
        if (progress_) progress_->interrupt();
        std::fprintf(stderr, "velquist: the show runs silently: %s\n", oneLine(silenceReason(settings_)).c_str());
    }

    // Every output completes in turn, the report last: a run that fails here leaves no report.
    RunReport finish(int exitCode) {
        RunReport report = observer_.finish(machine_, exitCode);
        addSilenceUntil(machine_.now());
        for (const auto& o : outputs_) o->finish(report, machine_.now());
        if (progress_) progress_->finish(observer_.frames());
        return report;
    }

    pc::Machine& machine_;
    const MachineSettings& settings_;
    const HeadlessOutputs& out_;
    ShowObserver observer_;
    std::uint32_t rate_ = 0;
    std::unique_ptr<Progress> progress_;
    std::vector<std::unique_ptr<RenderOutput>> outputs_;
    bool takesSound_ = false;
    pc::Time soundUntil_ = 0; // the sound track is complete up to here
    bool silenceNoted_ = false;
};

} // namespace

RunReport runHeadless(const MachineSettings& settings, const HeadlessOutputs& out) {
    auto machine = std::make_unique<pc::Machine>(makeMachineConfig(settings)); // 1.85 MB: not on the stack
    return HeadlessRender(*machine, settings, out).run();
}

} // namespace host
