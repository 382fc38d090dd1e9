// A real sound server for tests: a PulseAudio daemon of the test's own with
// one null sink, whose monitor a recorder (parec) writes to a file, and the
// measures the tests take of a recording.
#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace drovane::testing_support {

inline constexpr int kRecordRate = 44100;

// A child process started without a shell, ended with SIGTERM.
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &error)) {
      error_ = error ? error->message : "cannot start " + argv[0];
      if (error) g_error_free(error);
      pid_ = 0;
    }
  }
  ~TChild() { Stop(); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  const std::string& Error() const { return error_; }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }

 private:
  GPid pid_ = 0;
  std::string error_;
};

// The daemon, its socket in a temporary folder, and PULSE_SERVER pointing at
// it (for the web processes started after it).
class TSoundServer {
 public:
  static constexpr const char* kSink = "drovane_test";

  TSoundServer()
      : socket_(folder_ / "native"),
        daemon_({"pulseaudio", "-n", "--daemon=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--disable-shm=yes", "-F", "/dev/null",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                 std::string("--load=module-null-sink sink_name=") + kSink + " rate=44100 channels=1"}) {
    g_setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), TRUE);
    // The daemon refuses a second socket in the runtime folder of another one.
    ready_ = PumpUntil([&] { return std::filesystem::exists(socket_) || !daemon_.Running(); }, 10000) &&
             daemon_.Running();
    if (ready_) PumpFor(200);
  }
  ~TSoundServer() { g_unsetenv("PULSE_SERVER"); }

  bool Ready() const { return ready_; }
  std::string Socket() const { return socket_; }

 private:
  TempDir folder_;
  std::string socket_;
  TChild daemon_;
  bool ready_ = false;
};

// Everything the sink plays while the object lives, as 16-bit mono samples.
class TRecorder {
 public:
  TRecorder(const TSoundServer& server, const std::string& file)
      : file_(file),
        parec_({"parec", "--server=unix:" + server.Socket(), "-d",
                std::string(TSoundServer::kSink) + ".monitor", "--raw", "--format=s16le", "--rate=44100",
                "--channels=1", "--latency-msec=20", file}) {
    PumpUntil([&] { return std::filesystem::exists(file_); }, 5000);
    PumpFor(150);  // the stream is connected before anything plays
  }

  std::vector<std::int16_t> Stop() {
    parec_.Stop();
    std::ifstream in(file_, std::ios::binary);
    std::vector<std::int16_t> samples;
    char pair[2];
    while (in.read(pair, 2))
      samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(pair[0]) |
                                                  (static_cast<std::uint8_t>(pair[1]) << 8)));
    return samples;
  }

 private:
  std::string file_;
  TChild parec_;
};

struct TToneMeasure {
  double Seconds = 0;  // length of the 10 ms windows that hold the tone
  double Level = 0;    // median RMS of those windows, of full scale (1.0)
  double Purity = 0;   // median share of their amplitude at the tone's frequency
};

// Windows of 10 ms count as tone when they are loud enough (-40 dB) and
// most of their amplitude is at the frequency (Goertzel).
inline TToneMeasure MeasureTone(const std::vector<std::int16_t>& samples, double frequency) {
  constexpr int kWindow = kRecordRate / 100;
  std::vector<double> levels, purities;
  const double w = 2 * std::numbers::pi * frequency / kRecordRate;
  for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
    double sum = 0, s1 = 0, s2 = 0;
    for (int i = 0; i < kWindow; ++i) {
      const double x = samples[start + i] / 32768.0;
      sum += x * x;
      const double s0 = x + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double rms = std::sqrt(sum / kWindow);
    if (rms < 0.01) continue;
    // Amplitude of the component, as RMS: |X| * sqrt(2) / N.
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    const double at_frequency = std::sqrt(std::max(0.0, power)) * std::sqrt(2.0) / kWindow;
    const double purity = at_frequency / rms;
    if (purity < 0.7) continue;
    levels.push_back(rms);
    purities.push_back(purity);
  }
  TToneMeasure m;
  m.Seconds = static_cast<double>(levels.size()) / 100.0;
  if (!levels.empty()) {
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    std::nth_element(purities.begin(), purities.begin() + purities.size() / 2, purities.end());
    m.Level = levels[levels.size() / 2];
    m.Purity = purities[purities.size() / 2];
  }
  return m;
}

}  // namespace drovane::testing_support
