#pragma once
// Sound fixtures for the audio tests and benchmarks: sine waves as samples, as WAV bytes and as Ogg
// Vorbis bytes (encoded here with libvorbisenc), and the strength of one frequency in a rendering.
#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

// `seconds` of a sine at `hz`, amplitude `amplitude` of full scale, mono 16-bit.
std::vector<std::int16_t> sine(double hz, double seconds, int rate, double amplitude = 0.5);
// A mono 16-bit PCM WAV file of `samples`.
std::string wavBytes(const std::vector<std::int16_t>& samples, int rate);
// A mono Ogg Vorbis file of `samples`.
std::string oggBytes(const std::vector<std::int16_t>& samples, int rate);
// The amplitude of `hz` in the left channel of interleaved stereo `frames` (Goertzel).
double toneLevel(const std::vector<float>& stereo, double hz, int rate);
// The root mean square of the left channel.
double rms(const std::vector<float>& stereo);

}  // namespace tw::test
