#include "host/headless.h"

#include "host/contact_sheet.h"
#include "host/png_writer.h"
#include "host/progress.h"
#include "host/signals.h"
#include "host/video_encoder.h"
#include "host/wav_writer.h"
#include "native/show.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

namespace host {

ShowObserver::ShowObserver(pc::Machine& machine, bool digests) : digests_(digests) {
    machine.vga().setFrameSink([this](const pc::Frame& f) {
        ++frames_;
        if (digests_) frameHash_.update(f.rgb);
        if (onFrame) onFrame(f);
    });
    machine.setMarkerSink([this](std::string_view label, pc::Time) {
        std::uint64_t count = frames_ - partStart_;
        if (part_ == "startup")
            report_.startupRetraces = count;
        else
            report_.effects.push_back({part_, count});
        part_ = std::string(label);
        partStart_ = frames_;
    });
    if (pc::Gf1* card = machine.card()) {
        card->setAudioSink([this](std::span<const std::int16_t> samples, std::uint32_t rate) {
            audioRate_ = rate;
            audioFrames_ += samples.size() / 2;
            if (digests_)
                audioHash_.update({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()});
            if (onAudio) onAudio(samples, rate);
        });
    }
}

RunReport ShowObserver::finish(pc::Machine& machine, int exitCode) {
    RunReport r = report_;
    r.exitCode = exitCode;
    r.closingLine = closingLineOf(machine);
    r.frames = frames_;
    r.durationSeconds = double(machine.now()) / double(pc::kSecond);
    r.framesSha256 = digests_ ? frameHash_.hex() : std::string();
    r.audioRate = audioRate_;
    r.audioSamples = audioFrames_;
    r.audioSha256 = digests_ ? audioHash_.hex() : std::string();
    return r;
}

void TraceWriter::attach(pc::Machine& machine) {
    machine.setTraceSink([this](const pc::BusAccess& a) {
        char line[64];
        int n = std::snprintf(line, sizeof line, "%" PRId64 ".%06" PRId64 " %03Xh %d %-3s %0*Xh\n",
                              a.time / pc::kMicrosecond, a.time % pc::kMicrosecond, a.port, a.width,
                              a.direction == pc::Direction::In ? "in" : "out", a.width / 4, a.value);
        file_.write({reinterpret_cast<const std::uint8_t*>(line), std::size_t(n)});
    });
}

RunReport runHeadless(const MachineSettings& settings, const HeadlessOutputs& out) {
    pc::Machine machine(makeMachineConfig(settings));
    ShowObserver observer(machine, out.report.has_value());
    std::uint32_t rate = machine.card() ? machine.card()->outputRateHz() : 0;

    // Outputs open before any work, so that a bad path fails at once.
    std::unique_ptr<OutputFile> reportFile;
    if (out.report) reportFile = std::make_unique<OutputFile>(*out.report);
    std::unique_ptr<TraceWriter> trace;
    if (out.trace) {
        trace = std::make_unique<TraceWriter>(*out.trace);
        trace->attach(machine);
    }
    std::unique_ptr<WavWriter> wav;
    if (out.wav) wav = std::make_unique<WavWriter>(*out.wav, rate ? rate : 44100);
    std::unique_ptr<VideoEncoder> video;
    if (out.video) {
        VideoPicture picture;
        if (out.picture) picture = {out.picture, out.pictureWidth, out.pictureHeight};
        video = std::make_unique<VideoEncoder>(*out.video, rate, out.startAt, picture);
    }
    PictureRenderer frameLook;
    std::vector<std::uint8_t> looked;
    if (out.framesDir) {
        std::error_code error;
        std::filesystem::create_directories(*out.framesDir, error);
        if (error) throw std::runtime_error("cannot create " + out.framesDir->string() + ": " + error.message());
    }
    std::unique_ptr<OutputFile> sheetFile;
    if (out.contactSheet) sheetFile = std::make_unique<OutputFile>(*out.contactSheet);
    std::unique_ptr<OutputFile> hashFile;
    if (out.frameHashes) hashFile = std::make_unique<OutputFile>(*out.frameHashes);
    nlohmann::json frameHashes = nlohmann::json::object();
    ContactSheet sheet;
    std::unique_ptr<Progress> progress;
    if (out.progress) progress = std::make_unique<Progress>(stderr, kShowFrames);

    // Audio made before --start-at is dropped. A video's sound track begins where its pictures do,
    // so the silence before the card's first output is written out.
    bool audioAligned = false;
    observer.onAudio = [&](std::span<const std::int16_t> samples, std::uint32_t r) {
        std::uint64_t frames = samples.size() / 2;
        pc::Time end = machine.now();
        pc::Time begin = end - pc::cyclesToTime(frames, r);
        if (end <= out.startAt) return;
        std::size_t skip = 0;
        if (begin < out.startAt) skip = std::size_t(pc::timeToCycles(out.startAt - begin, r)) * 2;
        std::span<const std::int16_t> kept = samples.subspan(std::min(skip, samples.size()));
        if (video && !audioAligned) {
            std::vector<std::int16_t> silence(pc::timeToCycles(std::max<pc::Time>(0, begin - out.startAt), r) * 2);
            video->addAudio(silence);
        }
        audioAligned = true;
        if (wav) wav->write(kept, r);
        if (video) video->addAudio(kept);
    };
    observer.onFrame = [&](const pc::Frame& f) {
        if (stopSignal()) {
            machine.requestHalt();
            return;
        }
        if (progress) progress->update(f.index + 1, observer.currentPart());
        if (out.contactSheet) sheet.offer(f, observer.currentPart(), observer.partStart());
        if (f.time < out.startAt) return;
        if (video) video->addFrame(f);
        if (hashFile && (out.frameSelection.empty() || out.frameSelection.count(f.index))) {
            Sha256 digest;
            digest.update(f.rgb);
            frameHashes[std::to_string(f.index)] = digest.hex();
        }
        if (out.framesDir && (out.frameSelection.empty() || out.frameSelection.count(f.index))) {
            char name[32];
            std::snprintf(name, sizeof name, "%06" PRIu64 ".png", f.index);
            if (out.picture) {
                frameLook.renderFitted(f, *out.picture, out.pictureWidth, out.pictureHeight, looked);
                OutputFile file(*out.framesDir / name);
                writePng(file, out.pictureWidth, out.pictureHeight, looked.data());
            } else {
                writePng(*out.framesDir / name, f);
            }
        }
    };

    native::Show show(machine);
    int code = show.run();
    if (int sig = stopSignal()) throw Interrupted(sig);
    if (progress) progress->finish(observer.frames());
    RunReport report = observer.finish(machine, code);
    if (wav) wav->finish();
    if (video) video->finish(machine.now());
    if (trace) trace->commit();
    if (reportFile) writeReport(*reportFile, report);
    if (hashFile) writeJson(*hashFile, frameHashes);
    if (sheetFile) sheet.write(*sheetFile);
    return report;
}

} // namespace host
