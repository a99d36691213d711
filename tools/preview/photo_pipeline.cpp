// SPDX-License-Identifier: MIT
#include "photo_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tools/files/output_file.h"
#include "tools/images/jpeg_band_starts.h"
#include "tools/images/jpeg_reader.h"
#include "tools/images/jpeg_strips.h"
#include "tools/images/png_strips.h"
#include "tools/preview/progress_bar.h"

namespace slidepack::tooling {
namespace {

// The strips of one picture, handed to threads in order as their rows are decoded. The decoder
// tells it of rows (RowListener); every thread takes strips until none is left or one fails.
class Pipeline final : public RowListener {
 public:
  // sink takes the file's bytes in order, on whichever thread has them; it may throw.
  using Sink = std::function<void(std::vector<std::uint8_t>)>;
  Pipeline(ImageFormat format, const BandWorkerMaker& makeWorker, const WorkOptions& options,
           Sink sink)
      : format_(format), makeWorker_(makeWorker), options_(options), sink_(std::move(sink)) {}

  void RowsDecoded(Image& image, int rows) noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rows == 0 && !started_) {
      pixels_ = image.pixels.data();
      width_ = image.width;
      height_ = image.height;
      channels_ = image.channels;
      try {
        encoder_ = MakeStripEncoder(format_, width_, height_, channels_);
        encoded_.assign(static_cast<std::size_t>(encoder_->Strips()), false);
        if (options_.progressLabel != nullptr) {
          bar_.emplace(options_.progressLabel, static_cast<std::uint64_t>(encoder_->Strips()));
        }
      } catch (...) {
        Fail(std::current_exception());
      }
      started_ = true;
    }
    decodedRows_ = rows;
    // Waking the waiting threads costs the decoder, which sets the pace: only when a strip is
    // complete (every few calls).
    if (rows == 0 || StripReady() || rows == height_) {
      ready_.notify_all();
    }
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
          Process(strip, worker);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex_);
          --busy_;
          idle_.notify_all();
          throw;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        --busy_;
        ++stripsDone_;
        encoded_[static_cast<std::size_t>(strip)] = true;
        if (bar_) {
          bar_->Update(static_cast<std::uint64_t>(stripsDone_));
        }
        idle_.notify_all();
        Emit(lock);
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

  // Hands the strips not yet written to the sink, then the file's end.
  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    Emit(lock);
    if (failed_ || encoder_ == nullptr) {
      return;
    }
    lock.unlock();
    sink_(encoder_->Closing());
  }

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

  // Hands the strips encoded so far, in order, to the sink: one thread at a time, and only once
  // decoding has ended well, so that a photograph found broken writes nothing.
  void Emit(std::unique_lock<std::mutex>& lock) {
    if (!decodingEnded_ || failed_ || writing_ || encoder_ == nullptr) {
      return;
    }
    writing_ = true;
    try {
      while (!failed_ && nextToWrite_ < encoder_->Strips() &&
             encoded_[static_cast<std::size_t>(nextToWrite_)]) {
        const int strip = nextToWrite_++;
        lock.unlock();
        if (strip == 0) {
          sink_(encoder_->Opening());
        }
        sink_(encoder_->TakeStrip(strip));
        lock.lock();
      }
    } catch (...) {
      if (!lock.owns_lock()) {
        lock.lock();
      }
      Fail(std::current_exception());
    }
    writing_ = false;
  }

  void Fail(std::exception_ptr failure) {
    if (!failure_) {
      failure_ = failure;
    }
    failed_ = true;
    ready_.notify_all();
  }

  void Process(int strip, const BandWorker& worker) {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * channels_;
    const int first = encoder_->FirstRow(strip);
    const int rows = encoder_->RowsOf(strip);
    std::uint8_t* pixels = pixels_ + static_cast<std::size_t>(first) * rowBytes;
    worker(pixels, static_cast<std::size_t>(rows) * width_, channels_);
    encoder_->EncodeStrip(strip, pixels, rowBytes);
  }

  const ImageFormat format_;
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
  std::vector<bool> encoded_;  // by strip
  int nextToWrite_ = 0;
  bool writing_ = false;  // a thread is handing strips to the sink
  const Sink sink_;
  int busy_ = 0;  // threads working on a strip
  std::uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 3;
  std::unique_ptr<StripEncoder> encoder_;
  std::optional<ProgressBar> bar_;
};

// A JPEG made of independent restart intervals (see PlanJpegStrips) decoded on every thread, a
// strip of intervals each. False, with the image empty, for any other file or any trouble: the
// whole decoder then reads it and says what is wrong.
bool DecodeJpegInStrips(const std::vector<std::uint8_t>& bytes, int threads,
                        std::uint64_t largestPixels, Image& image) {
  JpegStripPlan plan;
  if (threads < 2 || !LooksLikeJpeg(bytes.data(), bytes.size()) ||
      !PlanJpegStrips(bytes.data(), bytes.size(), plan) ||
      static_cast<std::uint64_t>(plan.width) * static_cast<std::uint64_t>(plan.height) >
          largestPixels ||
      !CheckImageFitsInMemory(static_cast<std::uint64_t>(plan.width),
                              static_cast<std::uint64_t>(plan.height))
           .empty() ||
      !AllocateImage(image, plan.width, plan.height, 3)) {
    return false;
  }
  constexpr int kRowsPerStrip = 64;
  const std::size_t intervals = plan.intervalStart.size();
  const std::size_t perStrip =
      static_cast<std::size_t>(std::max(1, kRowsPerStrip / plan.rowsPerInterval));
  const int strips = static_cast<int>((intervals + perStrip - 1) / perStrip);
  std::atomic<bool> good{true};
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
  ForEachItem(threads, strips, [&](int strip) {
    const std::size_t first = static_cast<std::size_t>(strip) * perStrip;
    const std::size_t last = std::min(intervals, first + perStrip);
    Image part;
    const std::vector<std::uint8_t> jpeg = JpegOfIntervals(plan, bytes.data(), first, last);
    const int row = static_cast<int>(first) * plan.rowsPerInterval;
    const int rows =
        std::min(image.height - row, static_cast<int>(last - first) * plan.rowsPerInterval);
    // A strip the decoder warns about goes back to the whole decoder, which says so.
    DecodeNotes notes;
    if (!DecodeJpeg(jpeg.data(), jpeg.size(), part, largestPixels, notes).empty() ||
        !notes.warning.empty() || part.width != image.width || part.channels != 3 ||
        part.height != rows) {
      good = false;
      return;
    }
    std::memcpy(image.Row(row), part.pixels.data(),
                rowBytes * static_cast<std::size_t>(part.height));
  });
  if (!good) {
    image = Image{};
  }
  return good;
}

// Any other sequential JPEG decoded in bands, a decoder each (see DecodeJpegBand). Where the
// Huffman data can be walked in pieces (see JpegBandStarts), every thread walks one, then
// decodes a band that starts at its own rows. Else a band's decoder reads past the Huffman data
// of every row above it, which costs about kSkipShare of a full decode: the bands shrink down the
// picture, so that each decoder has about as much to do, and the last one takes about half a
// decode however many there are, so about half the threads decode, the others adjusting and
// encoding the first band's rows as they come. The pipeline is told of the first band's rows as
// they are decoded and of the rest once every band is done.
// False, with the image empty and the pipeline failed (its threads joined, nothing written),
// for a file that is not such a JPEG, or on any trouble: the whole decoder then reads it, through
// a new pipeline, and says what is wrong; tried is then true when the pipeline was used.
bool DecodeJpegInBands(const std::vector<std::uint8_t>& bytes, int threads, const ReadOptions& read,
                       Image& image, Pipeline& pipeline, bool& tried,
                       const std::function<void()>& decoded) {
  constexpr double kSkipShare = 0.45;
  constexpr std::uint64_t kLeastPixels = std::uint64_t{1} << 18;
  tried = false;
  JpegBandPlan plan;
  if (threads < 2 || !PlanJpegBands(bytes.data(), bytes.size(), read.largestPixels, plan) ||
      static_cast<std::uint64_t>(plan.width) * static_cast<std::uint64_t>(plan.height) <
          kLeastPixels ||
      (read.applyOrientation && plan.orientation >= 2 && plan.orientation <= 8) ||
      !AllocateImage(image, plan.width, plan.height, 3)) {
    return false;
  }
  tried = true;
  // With the Huffman data walked first, on every thread at once (see JpegBandStarts), each band
  // starts at its own rows: a band a thread, alike. Else band b's share of the rows is
  // share0 * (1 - kSkipShare)^b, in whole rows of MCUs.
  const int step = plan.rowsPerBandStep;
  const int steps = (plan.height + step - 1) / step;
  const auto equalBands = [&](int count) {
    std::vector<int> firsts(static_cast<std::size_t>(count) + 1, plan.height);
    for (int b = 0; b < count; ++b) {
      firsts[static_cast<std::size_t>(b)] = std::min(plan.height, b * steps / count * step);
    }
    return firsts;
  };
  JpegBandStarts starts;
  int bands = std::min(threads, steps);
  std::vector<int> firstRow = equalBands(bands);
  const bool walk = starts.Prepare(
      bytes.data(), bytes.size(),
      std::vector<int>(firstRow.begin(), firstRow.begin() + static_cast<std::ptrdiff_t>(bands)),
      bands);
  if (!walk) {
    bands = std::min({threads, steps, std::max(2, threads / 2 + 1)});
    firstRow.assign(static_cast<std::size_t>(bands) + 1, plan.height);
    double weight = 0;
    for (int b = 0; b < bands; ++b) {
      weight += std::pow(1.0 - kSkipShare, b);
    }
    double before = 0;
    for (int b = 0; b < bands; ++b) {
      const int at = static_cast<int>(std::lround(before / weight * steps));
      firstRow[static_cast<std::size_t>(b)] = std::min(plan.height, at * step);
      before += std::pow(1.0 - kSkipShare, b);
    }
  }
  std::atomic<bool> good{true};
  std::mutex mutex;
  std::condition_variable done;
  int bandsLeft = bands - 1;
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
  const auto decode = [&](std::size_t b, RowListener* listener) {
    if (walk) {
      starts.WalkPiece(static_cast<int>(b));
    }
    const JpegBandEntry* entry = walk && b > 0 ? starts.Entry(b) : nullptr;
    const int first = firstRow[b];
    const int count = firstRow[b + 1] - first;
    if (count > 0 && good &&
        !DecodeJpegBand(bytes.data(), bytes.size(), first, count, image.Row(first), rowBytes,
                        listener, &image, entry)) {
      good = false;
    }
  };
  pipeline.RowsDecoded(image, 0);
  WorkerThreads workers;
  for (int t = 1; t < threads; ++t) {
    const bool started = t < bands ? workers.Start([&, t] {
      decode(static_cast<std::size_t>(t), nullptr);
      {
        std::lock_guard<std::mutex> lock(mutex);
        --bandsLeft;
      }
      done.notify_all();
      pipeline.Work();
    })
                                   : workers.Start([&pipeline] { pipeline.Work(); });
    if (!started) {
      if (t < bands) {
        starts.Abandon();  // pieces no thread will walk
        std::lock_guard<std::mutex> lock(mutex);
        good = false;
        bandsLeft -= bands - t;  // bands with no thread to decode them
      }
      break;  // no more threads to be had: those running share the work
    }
  }
  if (firstRow[1] > 0) {
    decode(0, &pipeline);
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&bandsLeft] { return bandsLeft == 0; });
  }
  if (good) {
    decoded();
    pipeline.RowsDecoded(image, image.height);
    pipeline.DecodingEnded(true);
    pipeline.Work();
  } else {
    pipeline.DecodingFailed();
    pipeline.DecodingEnded(false);
  }
  workers.Join();
  if (!good) {
    image = Image{};
  }
  return good;
}

// A PNG in the tool's strips (see PlanPngStrips) decoded on every thread, a strip each. False,
// with the image empty, for any other file or any trouble, as DecodeJpegInStrips.
bool DecodePngInStrips(const std::vector<std::uint8_t>& bytes, int threads,
                       std::uint64_t largestPixels, Image& image) {
  PngStripPlan plan;
  if (threads < 2 || !PlanPngStrips(bytes.data(), bytes.size(), plan) ||
      static_cast<std::uint64_t>(plan.width) * static_cast<std::uint64_t>(plan.height) >
          largestPixels ||
      !CheckImageFitsInMemory(static_cast<std::uint64_t>(plan.width),
                              static_cast<std::uint64_t>(plan.height))
           .empty() ||
      !AllocateImage(image, plan.width, plan.height, plan.channels)) {
    return false;
  }
  const int strips = static_cast<int>(plan.chunkAt.size());
  std::vector<std::uint32_t> checksums(static_cast<std::size_t>(strips));
  std::atomic<bool> good{true};
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
  ForEachItem(threads, strips, [&](int strip) {
    if (!DecodePngStrip(plan, bytes.data(), strip, image.Row(strip * plan.rowsPerStrip), rowBytes,
                        checksums[static_cast<std::size_t>(strip)])) {
      good = false;
    }
  });
  if (!good || CombinedChecksum(plan, checksums) != plan.checksum) {
    image = Image{};
    return false;
  }
  return true;
}

}  // namespace

AdjustedPhotograph AdjustPhotograph(const std::string& path, ImageFormat format,
                                    const BandWorkerMaker& makeWorker, const WorkOptions& options,
                                    const std::string& outputPath, const ReadOptions& read,
                                    std::vector<std::string>* warnings) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  AdjustedPhotograph result;
  result.threads = options.threads > 0 ? options.threads : DefaultThreadCount();
  const std::vector<std::uint8_t> bytes = ReadImageBytes(path);
  // Opened only once there is something to write: a photograph that cannot be read is reported
  // before anything about the output.
  std::unique_ptr<OutputFile> output;
  const auto sink = [&output, &outputPath, &result](std::vector<std::uint8_t> piece) {
    if (!outputPath.empty()) {
      if (!output) {
        output = std::make_unique<OutputFile>(outputPath);
      }
      output->Write(piece);
    } else if (result.file.empty()) {
      result.file = std::move(piece);
    } else {
      result.file.insert(result.file.end(), piece.begin(), piece.end());
    }
  };
  std::optional<Pipeline> bandPipeline;
  bandPipeline.emplace(format, makeWorker, options, sink);
  bool bandsTried = false;
  if (DecodeJpegInBands(bytes, result.threads, read, result.photo, *bandPipeline, bandsTried,
                        [&result, &elapsed] { result.decodedAfter = elapsed(); })) {
    bandPipeline->Finish();
    bandPipeline->RethrowFailure();
    result.seconds = elapsed();
    result.output = std::move(output);
    return result;
  }
  // A failed worker's error is the run's, as on any other path; else the whole decoder judges.
  bandPipeline->RethrowFailure();
  if (bandsTried) {
    bandPipeline.emplace(format, makeWorker, options, sink);
  }
  Pipeline& pipeline = *bandPipeline;
  if (DecodeJpegInStrips(bytes, result.threads, read.largestPixels, result.photo) ||
      DecodePngInStrips(bytes, result.threads, read.largestPixels, result.photo)) {
    pipeline.RowsDecoded(result.photo, 0);
    pipeline.RowsDecoded(result.photo, result.photo.height);
    pipeline.DecodingEnded(true);
    result.decodedAfter = elapsed();
    result.threads =
        ForEachItem(result.threads, result.threads, [&pipeline](int) { pipeline.Work(); });
  } else {
    // This thread decodes, then joins the others; they wait for rows meanwhile. A decoding error
    // is this thread's: the others see the decoding end and stop. One of them is started only
    // once the decoder runs no thread of its own, so that no more than `threads` work at once.
    WorkerThreads workers;
    const int heldBack = result.threads > 1 ? 1 : 0;
    while (workers.Started() + 1 + heldBack < result.threads &&
           workers.Start([&pipeline] { pipeline.Work(); })) {
    }
    const bool spareHeld = heldBack > 0 && workers.Started() + 2 == result.threads;
    result.threads = workers.Started() + 1 + (spareHeld ? 1 : 0);
    std::once_flag spareStarted;
    const auto startSpare = [&workers, &pipeline, &spareStarted] {
      std::call_once(spareStarted,
                     [&workers, &pipeline] { workers.Start([&pipeline] { pipeline.Work(); }); });
    };
    const auto decodeThenWork = [&] {
      try {
        ReadOptions readAlongside = read;
        readAlongside.threads = result.threads;  // this one's, the pool's and the one held back
        if (spareHeld) {
          readAlongside.spareReturned = startSpare;
        }
        result.photo = DecodeImage(bytes, ImageFileName(path), readAlongside, warnings, &pipeline);
      } catch (...) {
        pipeline.DecodingEnded(false);
        throw;
      }
      pipeline.DecodingEnded(true);
      result.decodedAfter = elapsed();
      if (spareHeld) {
        startSpare();  // when the decoder did not
      }
      pipeline.Work();
    };
    workers.Run(decodeThenWork);
    workers.Join();
  }
  pipeline.Finish();
  pipeline.RethrowFailure();
  result.seconds = elapsed();
  result.output = std::move(output);
  return result;
}

std::vector<std::uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                      const WorkOptions& options) {
  constexpr std::size_t kLargePicture = std::size_t{1} << 20;
  if (image.PixelCount() < kLargePicture) {
    return EncodeImage(image, format);  // as small as libpng makes it; one thread is plenty
  }
  const std::unique_ptr<StripEncoder> encoder =
      MakeStripEncoder(format, image.width, image.height, image.channels);
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
  ForEachItem(options.threads > 0 ? options.threads : DefaultThreadCount(), encoder->Strips(),
              [&](int strip) {
                encoder->EncodeStrip(strip, image.Row(encoder->FirstRow(strip)), rowBytes);
              });
  return encoder->Finish();
}

}  // namespace slidepack::tooling
