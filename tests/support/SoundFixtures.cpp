/*
 * Generates test tones, packs them into WAV or Ogg Vorbis bytes in memory, and measures rendered
 * audio. The generators and encoders work on mono 16-bit samples, while the two meters take
 * interleaved stereo floats and read the left channel alone. A test can thus encode a sine, play
 * it through the audio code and compare the measured level with the amplitude it asked for.
 */
#include "support/SoundFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <vorbis/vorbisenc.h>

namespace tw::test {

std::vector<std::int16_t> sine(double hz, double seconds, int rate, double amplitude) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    // An amplitude of at most 1 keeps the scaled value within 16 bits, as the cast does not clamp.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    return out;
}

std::string wavBytes(const std::vector<std::int16_t>& samples, int rate) {
    // WAV fields are little-endian, so bytes go out lowest first whatever the host order.
    auto u32 = [](std::string& s, std::uint32_t v) { for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF); };
    auto u16 = [](std::string& s, std::uint16_t v) { s += static_cast<char>(v & 0xFF); s += static_cast<char>(v >> 8); };
    std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string s = "RIFF";
    // The RIFF size leaves out its own 8-byte preamble: 100 samples give 200 data bytes, a size
    // field of 236 and a 244-byte file.
    u32(s, 36 + data);
    s += "WAVEfmt ";
    u32(s, 16);
    u16(s, 1);
    u16(s, 1);
    u32(s, static_cast<std::uint32_t>(rate));
    u32(s, static_cast<std::uint32_t>(rate * 2));
    u16(s, 2);
    u16(s, 16);
    s += "data";
    u32(s, data);
    for (std::int16_t v : samples) u16(s, static_cast<std::uint16_t>(v));
    return s;
}

std::string oggBytes(const std::vector<std::int16_t>& samples, int rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.4f) != 0) throw std::runtime_error("vorbis encoder refused the rate");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    std::string out;
    ogg_page page;
    ogg_packet packet;
    auto emit = [&](bool flush) {
        // Pageout yields a page once enough data has gathered, while flush forces out whatever is
        // waiting.
        while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
            out.append(reinterpret_cast<char*>(page.header), static_cast<std::size_t>(page.header_len));
            out.append(reinterpret_cast<char*>(page.body), static_cast<std::size_t>(page.body_len));
        }
    };
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    // Vorbis needs its audio to begin on a fresh page, so the three header packets are flushed
    // first.
    emit(true);
    std::size_t at = 0;
    for (;;) {
        std::size_t n = std::min<std::size_t>(4096, samples.size() - at);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input has ended. Empty input comes
            // here on the first pass and still gives a finished stream.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (std::size_t i = 0; i < n; ++i) buffer[0][i] = samples[at + i] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        // One chunk may complete several blocks or none, so blocks and then packets are drained
        // before more input is added.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                emit(false);
            }
        }
        if (n == 0) break;
    }
    emit(true);
    // Teardown runs from dependants to what they rely on: the block before the dsp state, and the
    // info last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

double toneLevel(const std::vector<float>& stereo, double hz, int rate) {
    std::size_t n = stereo.size() / 2;
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double s0 = stereo[2 * i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // This is the squared magnitude at `hz`. A sine of amplitude A over whole cycles gives about
    // (A * n / 2) squared, which the scaling below turns back into A.
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // Rounding can push a near-zero power below zero, which would make the root NaN. Empty input
    // gives 0.
    return n ? 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n) : 0;
}

double rms(const std::vector<float>& stereo) {
    double sum = 0;
    std::size_t n = stereo.size() / 2;
    for (std::size_t i = 0; i < n; ++i) sum += double(stereo[2 * i]) * stereo[2 * i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

}  // namespace tw::test
