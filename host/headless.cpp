#include "host/headless.h"

#include "graphics/display.h"
#include "host/contact_sheet.h"
#include "host/frame_set.h"
#include "host/option_values.h"
#include "host/progress.h"
#include "host/signals.h"
#include "host/video_encoder.h"
#include "host/wav_writer.h"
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

bool HeadlessOutputs::toStandardOutput() const {
    for (const auto* path : {&report, &wav, &trace, &contactSheet, &frameHashes})
        if (*path && namesStandardOutput(**path)) return true;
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

bool chosen(const HeadlessOutputs& out, std::uint64_t frame) {
    return out.frameSelection.empty() || out.frameSelection.count(frame);
}

// One headless render: every output the options name, fed as the show runs and completed when it
// ends. Each opens before any work, so that a bad path fails at once.
class HeadlessRender {
  public:
    HeadlessRender(pc::Machine& machine, const MachineSettings& settings, const HeadlessOutputs& out)
        : machine_(machine), settings_(settings), out_(out), observer_(machine, out.report.has_value()),
          soundUntil_(out.startAt) {
        rate_ = machine.card() ? machine.card()->outputRateHz() : 0;
        if (out.report) reportFile_ = std::make_unique<OutputFile>(*out.report);
        if (out.trace) {
            trace_ = std::make_unique<TraceWriter>(*out.trace);
            trace_->attach(machine);
        }
        if (out.wav) wav_ = std::make_unique<WavWriter>(*out.wav, rate_ ? rate_ : kSilentRateHz);
        if (out.video) {
            VideoPicture picture;
            if (out.picture) picture = {out.picture, out.pictureWidth, out.pictureHeight};
            video_ = std::make_unique<VideoEncoder>(*out.video, rate_, out.startAt, picture);
        }
        if (out.framesDir) frameSet_ = std::make_unique<FrameSet>(*out.framesDir);
        if (out.contactSheet) sheetFile_ = std::make_unique<OutputFile>(*out.contactSheet);
        if (out.frameHashes) hashFile_ = std::make_unique<OutputFile>(*out.frameHashes);
        if (out.progress) progress_ = std::make_unique<Progress>(stderr, kShowFrames);
        observer_.onAudio = [this](std::span<const std::int16_t> samples, std::uint32_t rate) { addSound(samples, rate); };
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
        std::span<const std::int16_t> kept = samples.subspan(std::min(skip, samples.size()));
        if (wav_) wav_->write(kept, rate);
        if (video_) video_->addAudio(kept);
        soundUntil_ = end;
    }

    void addSilenceUntil(pc::Time time) {
        if (time <= soundUntil_) return;
        if (!wav_ && !video_) {
            soundUntil_ = time;
            return;
        }
        std::uint32_t rate = rate_ ? rate_ : kSilentRateHz;
        std::vector<std::int16_t> silence(std::size_t(pc::timeToCycles(time - soundUntil_, rate)) * 2);
        if (wav_) wav_->write(silence, rate);
        if (video_) video_->addAudio(silence);
        soundUntil_ = time;
    }

    void addFrame(const pc::Frame& f) {
        if (stopSignal()) {
            machine_.requestHalt();
            return;
        }
        noteSilence();
        if (progress_) progress_->update(f.index + 1, observer_.currentName());
        if (sheetFile_) sheet_.offer(f, observer_.currentPart(), observer_.partStart());
        if (f.time < out_.startAt) return;
        // The encoder takes the pictures only as far as it has their sound: while the card is
        // silent, silence follows the pictures a little behind, where no output of the card that
        // is yet to come can fall.
        addSilenceUntil(f.time - kSilenceLag);
        if (video_) video_->addFrame(f);
        if (hashFile_ && chosen(out_, f.index)) {
            Sha256 digest;
            digest.update(f.rgb);
            frameHashes_[std::to_string(f.index)] = digest.hex();
        }
        if (frameSet_ && chosen(out_, f.index)) writeFrame(f);
    }

    // In the look asked for, at its size, or the frame's own pixels.
    void writeFrame(const pc::Frame& f) {
        if (!out_.picture) return frameSet_->write(f.index, f.width, f.height, f.rgb.data());
        frameLook_.renderFitted(f, *out_.picture, out_.pictureWidth, out_.pictureHeight, looked_);
        frameSet_->write(f.index, out_.pictureWidth, out_.pictureHeight, looked_.data());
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

    // Every output completes before the report, which is written last and so tells the run's
    // outcome: a run that fails here leaves no report.
    RunReport finish(int exitCode) {
        RunReport report = observer_.finish(machine_, exitCode);
        addSilenceUntil(machine_.now());
        if (wav_) wav_->finish();
        if (video_) {
            if (progress_) progress_->update(observer_.frames(), "encoding the video");
            video_->finish(machine_.now());
        }
        if (frameSet_) frameSet_->commit();
        if (trace_) trace_->commit();
        if (hashFile_) writeJson(*hashFile_, frameHashes_);
        if (sheetFile_) sheet_.write(*sheetFile_);
        if (reportFile_) writeReport(*reportFile_, report);
        if (progress_) progress_->finish(observer_.frames());
        return report;
    }

    pc::Machine& machine_;
    const MachineSettings& settings_;
    const HeadlessOutputs& out_;
    ShowObserver observer_;
    std::uint32_t rate_ = 0;
    std::unique_ptr<OutputFile> reportFile_;
    std::unique_ptr<TraceWriter> trace_;
    std::unique_ptr<WavWriter> wav_;
    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<FrameSet> frameSet_;
    PictureRenderer frameLook_;
    std::vector<std::uint8_t> looked_;
    std::unique_ptr<OutputFile> sheetFile_;
    ContactSheet sheet_;
    std::unique_ptr<OutputFile> hashFile_;
    nlohmann::json frameHashes_ = nlohmann::json::object();
    std::unique_ptr<Progress> progress_;
    pc::Time soundUntil_ = 0; // the sound track is complete up to here
    bool silenceNoted_ = false;
};

} // namespace

RunReport runHeadless(const MachineSettings& settings, const HeadlessOutputs& out) {
    auto machine = std::make_unique<pc::Machine>(makeMachineConfig(settings)); // 1.85 MB: not on the stack
    return HeadlessRender(*machine, settings, out).run();
}

} // namespace host
