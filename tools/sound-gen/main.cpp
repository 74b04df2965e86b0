// Writes the program's sounds as 16-bit mono PCM WAV files, from fixed formulas so that the
// files are the same on every run:
//   beep.wav      a short 1 kHz tone, for a scanned code;
//   mailSent.wav  a rising sweep, for a sent message.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int rate = 22050;
constexpr double pi = 3.14159265358979323846;

void put16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}

void put32(std::vector<unsigned char> &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

bool writeWav(const std::string &path, const std::vector<int16_t> &samples)
{
    std::vector<unsigned char> out;
    const uint32_t dataSize = uint32_t(samples.size() * 2);
    for (char c : std::string("RIFF"))
        out.push_back(c);
    put32(out, 36 + dataSize);
    for (char c : std::string("WAVEfmt "))
        out.push_back(c);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : std::string("data"))
        out.push_back(c);
    put32(out, dataSize);
    for (int16_t s : samples)
        put16(out, uint16_t(s));
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// Amplitude 0..1 with 5 ms ramps at both ends, so the sound starts and stops without a click.
double envelope(int i, int n)
{
    const int ramp = rate / 200;
    return std::min({1.0, double(i) / ramp, double(n - 1 - i) / ramp});
}

std::vector<int16_t> beep()
{
    const int n = rate * 12 / 100;
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; ++i)
        s[i] = int16_t(std::lround(0.5 * 32767 * envelope(i, n) * std::sin(2 * pi * 1000.0 * i / rate)));
    return s;
}

std::vector<int16_t> mailSent()
{
    const int n = rate * 35 / 100;
    std::vector<int16_t> s(n);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        phase += 2 * pi * (600.0 + 800.0 * t) / rate;
        s[i] = int16_t(std::lround(0.45 * 32767 * envelope(i, n) * (1.0 - 0.7 * t) * std::sin(phase)));
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound-gen <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!writeWav(folder + "/beep.wav", beep()) || !writeWav(folder + "/mailSent.wav", mailSent())) {
        std::fprintf(stderr, "sound-gen: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
