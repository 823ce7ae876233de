// The little that compiled C++ expects of its runtime, with no C library under it: the block
// moves the compiler emits for copies and clears, 64-bit division, and the hooks of static
// objects and of calls that cannot happen. The program allocates nothing and throws nothing.
//
// Near data may lie past 64 KB (unreal mode): the string instructions here take 32-bit
// addresses, ESI, EDI and ECX.
#include <cstddef>
#include <cstdint>

namespace {

// What cannot happen in a correct program ends it as DOS ends a failed one.
[[noreturn]] void abandon() {
    asm volatile("movw $0x4CFF, %%ax\n\tint $0x21" : : : "ax");
    __builtin_unreachable();
}

// n / d and n % d by shift and subtract, when the quotient needs more than the processor's
// 32-bit division.
std::uint64_t divide(std::uint64_t n, std::uint64_t d, std::uint64_t& remainder) {
    if (d == 0) abandon();
    if (!(n >> 32) && !(d >> 32)) {
        remainder = std::uint32_t(n) % std::uint32_t(d);
        return std::uint32_t(n) / std::uint32_t(d);
    }
    std::uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = r << 1 | (n >> bit & 1);
        if (r >= d) {
            r -= d;
            q |= std::uint64_t(1) << bit;
        }
    }
    remainder = r;
    return q;
}

std::uint64_t magnitude(std::int64_t v) { return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v); }

} // namespace

extern "C" {

void* memcpy(void* dst, const void* src, std::size_t n) {
    void* d = dst;
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    // Overlapping with the destination above: copy from the end down.
    void* dEnd = d + n - 1;
    const void* sEnd = s + n - 1;
    asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld" : "+D"(dEnd), "+S"(sEnd), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int value, std::size_t n) {
    void* d = dst;
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

void* memchr(const void* s, int c, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(s);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p + i);
    return nullptr;
}

std::size_t strlen(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r;
    return divide(n, d, r);
}
std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r;
    divide(n, d, r);
    return r;
}
// Truncating toward zero; the remainder takes the dividend's sign.
std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
    std::uint64_t r;
    std::uint64_t q = divide(magnitude(n), magnitude(d), r);
    return (n < 0) != (d < 0) ? std::int64_t(0 - q) : std::int64_t(q);
}
std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
    std::uint64_t r;
    divide(magnitude(n), magnitude(d), r);
    return n < 0 ? std::int64_t(0 - r) : std::int64_t(r);
}

// Static objects live until the program ends through DOS; their destructors never run.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

[[noreturn]] void __cxa_pure_virtual() { abandon(); }
}

// Calling an empty std::function; a string_view's substr from past its end.
namespace std {
[[noreturn]] void __throw_bad_function_call() { abandon(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { abandon(); }
} // namespace std
