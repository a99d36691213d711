// SPDX-License-Identifier: MIT
#include "photo_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/preview/progress_bar.h"

namespace slidepack::tooling {
namespace {

// The strips of one picture, handed to threads in order as their rows are decoded. The decoder
// tells it of rows (RowListener); every thread takes strips until none is left or one fails.
class Pipeline final : public RowListener {
 public:
  Pipeline(ImageFormat format, bool sideBySide, const BandWorkerMaker& makeWorker,
           const WorkOptions& options)
      : format_(format), sideBySide_(sideBySide), makeWorker_(makeWorker), options_(options) {}

  void RowsDecoded(Image& image, int rows) noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rows == 0 && !started_) {
      pixels_ = image.pixels.data();
      width_ = image.width;
      height_ = image.height;
      channels_ = image.channels;
      try {
        encoder_ = MakeStripEncoder(format_, sideBySide_ ? 2 * width_ : width_, height_, channels_);
        if (options_.progressLabel != nullptr) {
          bar_.emplace(options_.progressLabel, static_cast<std::uint64_t>(encoder_->Strips()));
        }
      } catch (...) {
        Fail(std::current_exception());
      }
      started_ = true;
    }
    decodedRows_ = rows;
    ready_.notify_all();
  }

  void DecodingFailed() noexcept override {
    std::unique_lock<std::mutex> lock(mutex_);
    failed_ = true;
    ready_.notify_all();
    idle_.wait(lock, [this] { return busy_ == 0; });
  }

  // The decoder has returned (rows all decoded) or thrown (then failed is already set, or set now).
  void DecodingEnded(bool succeeded) {
    std::lock_guard<std::mutex> lock(mutex_);
    decodingEnded_ = true;
    if (!succeeded) {
      failed_ = true;
    }
    ready_.notify_all();
  }

  // A thread's part: strips until none is left, the picture fails, or decoding ends without one.
  void Work() {
    try {
      BandWorker worker;
      std::vector<std::uint8_t> band;  // side by side: the strip's rows of the wider picture
      for (;;) {
        int strip = 0;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          ready_.wait(lock, [this] { return failed_ || decodingEnded_ || StripReady(); });
          // Decoding that ended with rows missing has failed, and said so.
          if (failed_ || !StripReady() || nextStrip_ >= encoder_->Strips()) {
            return;
          }
          strip = nextStrip_++;
          ++busy_;
        }
        try {
          if (!worker) {
            worker = makeWorker_(static_cast<std::size_t>(width_) * height_);
          }
          Process(strip, worker, band);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex_);
          --busy_;
          idle_.notify_all();
          throw;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
        ++stripsDone_;
        if (bar_) {
          bar_->Update(static_cast<std::uint64_t>(stripsDone_));
        }
        idle_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      Fail(std::current_exception());
    }
  }

  // Rethrows the first failure of a thread, if any.
  void RethrowFailure() {
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

  std::vector<std::uint8_t> Finish() { return encoder_->Finish(); }

 private:
  // Whether the next strip can be taken: its rows decoded, or no strip left to take.
  bool StripReady() const {
    if (!started_ || encoder_ == nullptr) {
      return false;
    }
    if (nextStrip_ >= encoder_->Strips()) {
      return true;
    }
    return decodedRows_ >= encoder_->FirstRow(nextStrip_) + encoder_->RowsOf(nextStrip_);
  }

  void Fail(std::exception_ptr failure) {
    if (!failure_) {
      failure_ = failure;
    }
    failed_ = true;
    ready_.notify_all();
  }

  void Process(int strip, const BandWorker& worker, std::vector<std::uint8_t>& band) {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * channels_;
    const int first = encoder_->FirstRow(strip);
    const int rows = encoder_->RowsOf(strip);
    std::uint8_t* pixels = pixels_ + static_cast<std::size_t>(first) * rowBytes;
    if (!sideBySide_) {
      worker(pixels, static_cast<std::size_t>(rows) * width_, channels_);
      encoder_->EncodeStrip(strip, pixels, rowBytes);
      return;
    }
    band.resize(2 * rowBytes * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* row = band.data() + 2 * rowBytes * static_cast<std::size_t>(y);
      const std::uint8_t* photo = pixels + rowBytes * static_cast<std::size_t>(y);
      std::memcpy(row, photo, rowBytes);
      std::memcpy(row + rowBytes, photo, rowBytes);
      worker(row + rowBytes, static_cast<std::size_t>(width_), channels_);
    }
    encoder_->EncodeStrip(strip, band.data(), 2 * rowBytes);
  }

  const ImageFormat format_;
  const bool sideBySide_;
  const BandWorkerMaker& makeWorker_;
  const WorkOptions options_;

  std::mutex mutex_;
  std::condition_variable ready_;  // rows decoded, decoding ended, or a failure
  std::condition_variable idle_;   // a thread has put a strip down
  bool started_ = false;
  bool decodingEnded_ = false;
  bool failed_ = false;
  std::exception_ptr failure_;
  int decodedRows_ = 0;
  int nextStrip_ = 0;
  int stripsDone_ = 0;
  int busy_ = 0;  // threads working on a strip
  std::uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 3;
  std::unique_ptr<StripEncoder> encoder_;
  std::optional<ProgressBar> bar_;
};

}  // namespace

AdjustedPhotograph AdjustPhotograph(const std::string& path, ImageFormat format, bool sideBySide,
                                    const BandWorkerMaker& makeWorker, const WorkOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  AdjustedPhotograph result;
  result.threads = options.threads > 0 ? options.threads : DefaultThreadCount();
  Pipeline pipeline(format, sideBySide, makeWorker, options);
  // This thread decodes, then joins the others; they wait for rows meanwhile.
  std::vector<std::thread> pool;
  for (int t = 1; t < result.threads; ++t) {
    try {
      pool.emplace_back([&pipeline] { pipeline.Work(); });
    } catch (const std::exception&) {
      result.threads = t;
      break;  // no more threads to be had: those running share the work
    }
  }
  std::exception_ptr decodingFailure;
  try {
    result.photo = ReadImageFile(path, &pipeline);
    pipeline.DecodingEnded(true);
  } catch (...) {
    decodingFailure = std::current_exception();
    pipeline.DecodingEnded(false);
  }
  if (!decodingFailure) {
    pipeline.Work();
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  if (decodingFailure) {
    std::rethrow_exception(decodingFailure);
  }
  pipeline.RethrowFailure();
  result.file = pipeline.Finish();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

std::vector<std::uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                      const WorkOptions& options) {
  const std::unique_ptr<StripEncoder> encoder =
      MakeStripEncoder(format, image.width, image.height, image.channels);
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
  const int strips = encoder->Strips();
  const int threads =
      std::min(strips, options.threads > 0 ? options.threads : DefaultThreadCount());
  std::atomic<int> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (int s = next++; s < strips; s = next++) {
        encoder->EncodeStrip(s, image.Row(encoder->FirstRow(s)), rowBytes);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) {
        failure = std::current_exception();
      }
      next = strips;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::exception&) {
      break;  // no more threads to be had: those running share the work
    }
  }
  work();
  for (std::thread& thread : pool) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  return encoder->Finish();
}

}  // namespace slidepack::tooling
