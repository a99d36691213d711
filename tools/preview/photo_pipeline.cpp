// SPDX-License-Identifier: MIT
#include "photo_pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "tools/files/output_file.h"
#include "tools/images/jpeg_band_starts.h"
#include "tools/images/jpeg_reader.h"
#include "tools/images/jpeg_strips.h"
#include "tools/images/png_strips.h"
#include "tools/preview/progress_bar.h"

namespace slidepack::tooling {
namespace {

JpegBandHook& BandHook() {
  static JpegBandHook hook;
  return hook;
}

// The strips of one picture, handed to threads as their rows are decoded. The decoder tells it
// of rows (RowListener); a picture decoded in bands tells it of each band's rows apart (see
// Bands), in whatever order they come. Every thread takes strips until none is left or one fails.
class Pipeline final : public RowListener {
 public:
  // sink takes the file's bytes in order, on whichever thread has them; it may throw.
  using Sink = std::function<void(std::vector<std::uint8_t>)>;
  Pipeline(ImageFormat format, const BandWorkerMaker& makeWorker, const WorkOptions& options,
           Sink sink)
      : format_(format), makeWorker_(makeWorker), options_(options), sink_(std::move(sink)) {}

  // Before any thread works: strips go to the sink as soon as they are encoded, in order, rather
  // than once the picture has been decoded whole, for a sink whose bytes no one sees until the
  // run commits them.
  void WriteAsEncoded() { writeEarly_ = true; }

  // Rows from the picture's top: those of the first band.
  void RowsDecoded(Image& image, int rows) noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rows == 0 && !started_) {
      pixels_ = image.pixels.data();
      width_ = image.width;
      height_ = image.height;
      channels_ = image.channels;
      bandFirst_ = {0, height_};
      bandRows_ = {0};
      try {
        encoder_ = MakeStripEncoder(format_, width_, height_, channels_);
        encoded_.assign(static_cast<std::size_t>(encoder_->Strips()), false);
        bandNext_ = {0};
        if (options_.progressLabel != nullptr) {
          bar_.emplace(options_.progressLabel, static_cast<std::uint64_t>(encoder_->Strips()));
        }
      } catch (...) {
        Fail(std::current_exception());
      }
      started_ = true;
    }
    Advance(0, rows);
  }

  // Once told of rows 0, before any are decoded: the picture is decoded in bands starting at
  // rows firsts (ascending, the first 0), each band's rows from its top down, and each strip is
  // taken once every row of it is decoded.
  void SplitIntoBands(const std::vector<int>& firsts) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (encoder_ == nullptr) {
      return;
    }
    bandFirst_ = firsts;
    bandFirst_.push_back(height_);
    bandRows_.assign(firsts.size(), 0);
    bandNext_.assign(firsts.size(), 0);
    // Each strip belongs to the band its first row is in; a band's strips are taken in order.
    for (std::size_t b = 0; b < firsts.size(); ++b) {
      int strip = 0;
      while (strip < encoder_->Strips() && encoder_->FirstRow(strip) < bandFirst_[b]) {
        ++strip;
      }
      bandNext_[b] = strip;
    }
  }

  // The first `rows` rows of band `band` are decoded.
  void BandRowsDecoded(std::size_t band, int rows) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    Advance(band, rows);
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
          if (failed_ || !StripReady() || stripsTaken_ >= encoder_->Strips()) {
            return;
          }
          strip = TakeStrip();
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
  // Band `band` has its first `rows` rows decoded; the waiting threads are woken only when a
  // strip is ready, as waking them costs the decoder, which sets the pace.
  void Advance(std::size_t band, int rows) {
    if (band >= bandRows_.size()) {
      return;
    }
    bandRows_[band] = rows;
    if (rows == 0 || StripReady() || bandFirst_[band] + rows == bandFirst_[band + 1]) {
      ready_.notify_all();
    }
  }

  // Whether every row of the strip is decoded.
  bool StripDecoded(int strip) const {
    const int top = encoder_->FirstRow(strip);
    const int bottom = top + encoder_->RowsOf(strip);
    for (std::size_t b = 0; b < bandRows_.size(); ++b) {
      const int first = bandFirst_[b];
      const int end = bandFirst_[b + 1];
      if (first < bottom && end > top && first + bandRows_[b] < std::min(bottom, end)) {
        return false;
      }
    }
    return true;
  }

  // The band whose next strip is decoded and not yet taken, if any. A band's strips are decoded
  // in order, so only its next one need be looked at.
  std::optional<std::size_t> ReadyBand() const {
    for (std::size_t b = 0; b < bandNext_.size(); ++b) {
      const int strip = bandNext_[b];
      if (strip < encoder_->Strips() && encoder_->FirstRow(strip) < bandFirst_[b + 1] &&
          StripDecoded(strip)) {
        return b;
      }
    }
    return std::nullopt;
  }

  // Whether a strip can be taken: its rows decoded, or no strip left to take.
  bool StripReady() const {
    if (!started_ || encoder_ == nullptr) {
      return false;
    }
    return stripsTaken_ >= encoder_->Strips() || ReadyBand().has_value();
  }

  int TakeStrip() {
    const std::size_t band = *ReadyBand();
    ++stripsTaken_;
    return bandNext_[band]++;
  }

  // Hands the strips encoded so far, in order, to the sink: one thread at a time, and only once
  // decoding has ended well (unless told to write as encoded), so that a photograph found broken
  // writes nothing.
  void Emit(std::unique_lock<std::mutex>& lock) {
    if ((!decodingEnded_ && !writeEarly_) || failed_ || writing_ || encoder_ == nullptr) {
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
  std::vector<int> bandFirst_;  // each band's first row, then the picture's height
  std::vector<int> bandRows_;   // each band's rows decoded so far
  std::vector<int> bandNext_;   // each band's next strip to take
  int stripsTaken_ = 0;
  int stripsDone_ = 0;
  std::vector<bool> encoded_;  // by strip
  int nextToWrite_ = 0;
  bool writing_ = false;  // a thread is handing strips to the sink
  bool writeEarly_ = false;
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
// encoding the first band's rows as they come. The pipeline is told of every band's rows as they
// are decoded, so that strips are adjusted and encoded alongside all the decoders; nothing is
// written before every band has been decoded whole.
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
  int bandsLeft = bands;
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
  // Each band after the first tells the pipeline of its own rows.
  class BandRows final : public RowListener {
   public:
    BandRows(Pipeline& pipeline, std::size_t band) : pipeline_(pipeline), band_(band) {}
    void RowsDecoded(Image&, int rows) noexcept override { pipeline_.BandRowsDecoded(band_, rows); }
    void DecodingFailed() noexcept override {}

   private:
    Pipeline& pipeline_;
    std::size_t band_;
  };
  // The last band to end, on whichever thread, ends the decoding: the pipeline writes only then,
  // and only when every band was decoded.
  const auto bandEnded = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (--bandsLeft > 0) {
        return;
      }
    }
    if (good) {
      decoded();
      pipeline.DecodingEnded(true);
    } else {
      pipeline.DecodingFailed();
      pipeline.DecodingEnded(false);
    }
  };
  const auto decode = [&](std::size_t b) {
    BandRows bandRows(pipeline, b);
    RowListener* listener = b == 0 ? static_cast<RowListener*>(&pipeline) : &bandRows;
    if (walk) {
      starts.WalkPiece(static_cast<int>(b));
    }
    const JpegBandEntry* entry = walk && b > 0 ? starts.Entry(b) : nullptr;
    const int first = firstRow[b];
    const int count = firstRow[b + 1] - first;
    if (BandHook()) {
      BandHook()(static_cast<int>(b), true);
    }
    if (count > 0 && good &&
        !DecodeJpegBand(bytes.data(), bytes.size(), first, count, image.Row(first), rowBytes,
                        listener, &image, entry)) {
      good = false;
    }
    if (walk) {
      starts.ReleasePiece(static_cast<int>(b));
    }
    if (BandHook()) {
      BandHook()(static_cast<int>(b), false);
    }
  };
  pipeline.RowsDecoded(image, 0);
  pipeline.SplitIntoBands(
      std::vector<int>(firstRow.begin(), firstRow.begin() + static_cast<std::ptrdiff_t>(bands)));
  WorkerThreads workers;
  for (int t = 1; t < threads; ++t) {
    const bool started = t < bands ? workers.Start([&, t] {
      decode(static_cast<std::size_t>(t));
      bandEnded();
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
  decode(0);
  bandEnded();
  pipeline.Work();
  workers.Join();
  if (!good) {
    image = Image{};
  }
  return good;
}

// Whether bytes handed to the output before the photograph is decoded whole could be seen if it
// then turns out broken: standard output, a device or a pipe take them as they come, while a
// regular file gets them in a temporary file (or held) until the run commits it.
bool OutputShowsBytesAtOnce(const std::string& path) {
  if (path.empty()) {
    return false;  // kept in memory
  }
  if (NamesStandardOutput(path)) {
    return true;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno != ENOENT;  // a new file is written as a temporary one; else play safe
  }
  return !S_ISREG(info.st_mode);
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

void SetJpegBandHookForTesting(JpegBandHook hook) {
  BandHook() = std::move(hook);
}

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
    // Neither decoder here tells of rows it may take back: a broken photograph ends with the
    // output uncommitted, so its strips may be written as they are encoded.
    if (!OutputShowsBytesAtOnce(outputPath)) {
      pipeline.WriteAsEncoded();
    }
    WorkerThreads workers;
    // Two for a PNG's two inflaters when there are enough to spare (see PngThreads).
    const int heldBack = result.threads >= 6 ? 2 : result.threads > 1 ? 1 : 0;
    while (workers.Started() + 1 + heldBack < result.threads &&
           workers.Start([&pipeline] { pipeline.Work(); })) {
    }
    const bool spareHeld = heldBack > 0 && workers.Started() + 1 + heldBack == result.threads;
    result.threads = workers.Started() + 1 + (spareHeld ? heldBack : 0);
    std::mutex spareMutex;
    int sparesLeft = spareHeld ? heldBack : 0;
    // Once for each thread held back: by the decoder as it hands them back, the rest at its end.
    const auto startSpare = [&workers, &pipeline, &spareMutex, &sparesLeft] {
      const std::lock_guard<std::mutex> lock(spareMutex);
      if (sparesLeft > 0) {
        --sparesLeft;
        workers.Start([&pipeline] { pipeline.Work(); });
      }
    };
    const auto decodeThenWork = [&] {
      try {
        ReadOptions readAlongside = read;
        readAlongside.threads = result.threads;  // this one's, the pool's and the one held back
        if (spareHeld) {
          readAlongside.spareReturned = startSpare;
          readAlongside.spares = heldBack;
        }
        result.photo = DecodeImage(bytes, ImageFileName(path), readAlongside, warnings, &pipeline);
      } catch (...) {
        pipeline.DecodingEnded(false);
        throw;
      }
      pipeline.DecodingEnded(true);
      result.decodedAfter = elapsed();
      for (int spare = 0; spareHeld && spare < heldBack; ++spare) {
        startSpare();  // those the decoder did not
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
