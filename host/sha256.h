#pragma once
// Incremental SHA-256, for the frame and audio digests of a run.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace host {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void update(std::span<const std::uint8_t> bytes);
    // Lower-case hex; the digest can be taken once.
    std::string hex();

  private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

} // namespace host
