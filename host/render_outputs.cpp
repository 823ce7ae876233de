#include "host/render_outputs.h"

#include "host/contact_sheet.h"
#include "host/frame_set.h"
#include "host/picture/picture.h"
#include "host/report.h"
#include "host/sha256.h"
#include "host/video_encoder.h"
#include "host/wav_writer.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

// Without a card the sound track is silence at the card's usual rate.
constexpr std::uint32_t kSilentRateHz = 44100;

bool chosen(const HeadlessOutputs& out, std::uint64_t frame) {
    return out.frameSelection.empty() || out.frameSelection.count(frame);
}

class WavOutput : public RenderOutput {
  public:
    WavOutput(const std::filesystem::path& path, std::uint32_t rateHz) : wav_(path, rateHz ? rateHz : kSilentRateHz) {}
    bool takesSound() const override { return true; }
    void sound(std::span<const std::int16_t> interleaved, std::uint32_t rateHz) override {
        wav_.write(interleaved, rateHz);
    }
    void finish(const RunReport&, pc::Time) override { wav_.finish(); }

  private:
    WavWriter wav_;
};

class VideoOutput : public RenderOutput {
  public:
    VideoOutput(const HeadlessOutputs& out, std::uint32_t rateHz, Progress* progress)
        : encoder_(*out.video, rateHz, out.startAt, picture(out)), progress_(progress) {}
    void frame(const pc::Frame& f) override { encoder_.addFrame(f); }
    bool takesSound() const override { return true; }
    void sound(std::span<const std::int16_t> interleaved, std::uint32_t) override { encoder_.addAudio(interleaved); }
    void finish(const RunReport& report, pc::Time end) override {
        if (progress_) progress_->update(report.frames, "encoding the video");
        encoder_.finish(end);
    }

  private:
    static VideoPicture picture(const HeadlessOutputs& out) {
        VideoPicture p;
        if (out.picture) p = {out.picture, out.pictureWidth, out.pictureHeight};
        return p;
    }
    VideoEncoder encoder_;
    Progress* progress_;
};

// The chosen frames as PNGs, in the look asked for at its size, or in their own pixels.
class FramesOutput : public RenderOutput {
  public:
    explicit FramesOutput(const HeadlessOutputs& out) : out_(out), set_(*out.framesDir) {}
    void frame(const pc::Frame& f) override {
        if (!chosen(out_, f.index)) return;
        if (!out_.picture) return set_.write(f.index, f.width, f.height, f.rgb.data());
        look_.renderFitted(f, *out_.picture, out_.pictureWidth, out_.pictureHeight, looked_);
        set_.write(f.index, out_.pictureWidth, out_.pictureHeight, looked_.data());
    }
    void finish(const RunReport&, pc::Time) override { set_.commit(); }

  private:
    const HeadlessOutputs& out_;
    FrameSet set_;
    PictureRenderer look_;
    std::vector<std::uint8_t> looked_;
};

class TraceOutput : public RenderOutput {
  public:
    TraceOutput(const std::filesystem::path& path, pc::Machine& machine) : trace_(path) { trace_.attach(machine); }
    void finish(const RunReport&, pc::Time) override { trace_.commit(); }

  private:
    TraceWriter trace_;
};

class FrameHashesOutput : public RenderOutput {
  public:
    explicit FrameHashesOutput(const HeadlessOutputs& out) : out_(out), file_(*out.frameHashes) {}
    void frame(const pc::Frame& f) override {
        if (!chosen(out_, f.index)) return;
        Sha256 digest;
        digest.update(f.rgb);
        hashes_[std::to_string(f.index)] = digest.hex();
    }
    void finish(const RunReport&, pc::Time) override { writeJson(file_, hashes_); }

  private:
    const HeadlessOutputs& out_;
    OutputFile file_;
    nlohmann::json hashes_ = nlohmann::json::object();
};

// Its moments lie anywhere in the show, --start-at or not.
class ContactSheetOutput : public RenderOutput {
  public:
    explicit ContactSheetOutput(const std::filesystem::path& path) : file_(path) {}
    void showFrame(const pc::Frame& f, const ShowObserver& observer) override {
        sheet_.offer(f, observer.currentPart(), observer.partStart());
    }
    void finish(const RunReport&, pc::Time) override { sheet_.write(file_); }

  private:
    OutputFile file_;
    ContactSheet sheet_;
};

class ReportOutput : public RenderOutput {
  public:
    explicit ReportOutput(const std::filesystem::path& path) : file_(path) {}
    void finish(const RunReport& report, pc::Time) override { writeReport(file_, report); }

  private:
    OutputFile file_;
};

} // namespace

std::vector<std::unique_ptr<RenderOutput>> openOutputs(pc::Machine& machine, const HeadlessOutputs& out,
                                                       std::uint32_t rateHz, Progress* progress) {
    std::vector<std::unique_ptr<RenderOutput>> outputs;
    if (out.wav) outputs.push_back(std::make_unique<WavOutput>(*out.wav, rateHz));
    if (out.video) outputs.push_back(std::make_unique<VideoOutput>(out, rateHz, progress));
    if (out.framesDir) outputs.push_back(std::make_unique<FramesOutput>(out));
    if (out.trace) outputs.push_back(std::make_unique<TraceOutput>(*out.trace, machine));
    if (out.frameHashes) outputs.push_back(std::make_unique<FrameHashesOutput>(out));
    if (out.contactSheet) outputs.push_back(std::make_unique<ContactSheetOutput>(*out.contactSheet));
    if (out.report) outputs.push_back(std::make_unique<ReportOutput>(*out.report));
    return outputs;
}

} // namespace host
