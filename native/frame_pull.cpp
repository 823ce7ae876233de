#include "native/frame_pull.h"

#include <algorithm>

namespace native {

FramePull::FramePull(pc::Machine& machine, player::Player& player)
    : m_(machine), player_(player), origin_(machine.now()) {
    if (pc::Gf1* card = m_.card()) {
        rateHz_ = card->outputRateHz();
        card->setAudioSink([this](std::span<const std::int16_t> frames, std::uint32_t rate) {
            pending_.insert(pending_.end(), frames.begin(), frames.end());
            rateHz_ = rate;
        });
    }
}

FramePull::~FramePull() {
    if (pc::Gf1* card = m_.card()) card->setAudioSink({});
}

// External mode: up to the next call of playerTick; otherwise one millisecond.
void FramePull::step() {
    if (std::uint8_t rate = player_.externalRate(); rate != rate_) {
        rate_ = rate;
        origin_ = m_.now();
        calls_ = 0;
    }
    if (rate_) {
        pc::Time next = origin_ + pc::cyclesToTime(calls_ + 1, rate_);
        m_.advanceTo(std::max(next, m_.now()));
        player_.playerTick();
        ++calls_;
    } else {
        m_.advanceTo(m_.now() + pc::kMillisecond);
    }
    m_.card()->renderUpTo(m_.now());
}

std::size_t FramePull::read(std::span<std::int16_t> interleaved) {
    if (!m_.card()) return 0;
    std::size_t wanted = interleaved.size() / 2 * 2;
    while (pending_.size() - consumed_ < wanted) step();
    std::copy_n(pending_.begin() + std::ptrdiff_t(consumed_), wanted, interleaved.begin());
    consumed_ += wanted;
    if (consumed_ > (1u << 16)) {
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(consumed_));
        consumed_ = 0;
    }
    return wanted / 2;
}

} // namespace native
