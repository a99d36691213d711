// SPDX-License-Identifier: MIT
// slidepack._slidepack: the module and the tool's libraries for Python. Records travel as the
// 36 bytes a driver hands over; slidepack/__init__.py gives them their Python shape.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "slidepack/slidepack.h"
#include "tools/files/tool_error.h"
#include "tools/images/delta_e.h"
#include "tools/images/image.h"
#include "tools/images/image_difference.h"
#include "tools/luts/cube_format.h"
#include "tools/luts/hald_clut.h"
#include "tools/luts/icc_device_link.h"
#include "tools/packets/job_description.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/slider_packet.h"
#include "tools/preview/exact_adjustment.h"
#include "tools/preview/parallel_blocks.h"

namespace py = pybind11;

namespace slidepack::python {
namespace {

using tooling::ToolError;

PackagerDescriptor Record(const py::bytes& record) {
  const std::string bytes = record;
  if (bytes.size() != sizeof(PackagerDescriptor)) {
    throw py::value_error("job record has " + std::to_string(bytes.size()) + " bytes, not 36");
  }
  PackagerDescriptor job{};
  std::memcpy(&job, bytes.data(), sizeof job);
  return job;
}

py::bytes Bytes(const void* data, std::size_t size) {
  return py::bytes(static_cast<const char*>(data), size);
}

struct PackagerDeleter {
  void operator()(SlidepackPackager* packager) const { DeallocatePackager(packager); }
};

// The record as AllocatePackager leaves it, or None when it returns no packager.
py::object Allocate(const py::bytes& record) {
  PackagerDescriptor job = Record(record);
  const std::unique_ptr<SlidepackPackager, PackagerDeleter> packager(AllocatePackager(&job));
  if (!packager) {
    return py::none();
  }
  return Bytes(&job, sizeof job);
}

// Every export's answer for the job, in the driver's order, named as `slidepack play --json`
// names them.
py::dict Answers(const py::bytes& record) {
  PackagerDescriptor job = Record(record);
  const std::unique_ptr<SlidepackPackager, PackagerDeleter> packager(AllocatePackager(&job));
  py::dict answers;
  answers["AllocatePackager"] = packager != nullptr;
  answers["ResMgrDownloadResources"] = ResMgrDownloadResources(&job, packager.get());
  const std::uint32_t resourceSize = ResMgrGetResourcePacketSize(packager.get());
  answers["ResMgrGetResourcePacketSize"] = resourceSize;
  std::vector<std::uint8_t> resources(resourceSize);
  answers["ResMgrGetResourcePacket"] =
      ResMgrGetResourcePacket(resources.data(), resourceSize, packager.get());
  answers["ResMgrDownloadMediaSignatures"] = ResMgrDownloadMediaSignatures(0);
  answers["ResMgrGetMediaSignaturesPacketSize"] = ResMgrGetMediaSignaturesPacketSize();
  std::uint8_t signature = 0xFF;
  answers["ResMgrGetMediaSignaturesPacket"] = ResMgrGetMediaSignaturesPacket(0, &signature, 1);
  answers["ResMgrDownloadSliders"] = ResMgrDownloadSliders(&job);
  const std::uint32_t sliderSize = ResMgrGetSliderPacketSize(&job);
  answers["ResMgrGetSliderPacketSize"] = sliderSize;
  std::vector<std::uint8_t> packet(sliderSize);
  answers["ResMgrGetSliderPacket"] = ResMgrGetSliderPacket(&job, packet.data(), sliderSize);
  return answers;
}

py::list Warnings(const py::bytes& record) {
  py::list warnings;
  for (const tooling::SliderWarning& warning : tooling::SliderWarnings(Record(record))) {
    py::dict entry;
    entry["field"] = warning.field;
    entry["value"] = warning.value;
    entry["effect"] = warning.effect;
    entry["message"] = warning.message;
    warnings.append(entry);
  }
  return warnings;
}

// The record's fields as the tool's table lists them, for the package to build its keywords
// from: (keyword, field, offset, smallest, largest) for the whole numbers, first field first,
// and (keyword, field, offset) for the sliders in record order.
py::dict RecordFields() {
  const auto keyword = [](std::string option) {
    for (char& c : option) {
      c = c == '-' ? '_' : c;
    }
    return option;
  };
  py::list integers;
  for (const tooling::IntegerField& field : tooling::IntegerFieldsInRecordOrder()) {
    integers.append(py::make_tuple(
        keyword(field.option), field.record, tooling::OffsetOf(field.field),
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  }
  py::list sliders;
  for (const tooling::SliderField& slider : tooling::kSliderFields) {
    sliders.append(
        py::make_tuple(keyword(slider.option), slider.record, tooling::OffsetOf(slider.field)));
  }
  py::dict fields;
  fields["integers"] = integers;
  fields["sliders"] = sliders;
  return fields;
}

// Every node's lattice (0 grid, 1 coarse, 2 fine), indices and the colour the lattice feeds in.
py::tuple NodeSites(std::size_t size) {
  const std::vector<tooling::NodeSite> sites = tooling::NodeSites(size);
  const auto n = static_cast<py::ssize_t>(sites.size());
  py::array_t<std::uint8_t> lattice(n);
  py::array_t<std::int32_t> index({n, py::ssize_t{3}});
  py::array_t<std::uint8_t> input({n, py::ssize_t{3}});
  auto l = lattice.mutable_unchecked<1>();
  auto i = index.mutable_unchecked<2>();
  auto c = input.mutable_unchecked<2>();
  for (py::ssize_t k = 0; k < n; ++k) {
    const tooling::NodeSite& site = sites[static_cast<std::size_t>(k)];
    const std::string name = site.lattice;
    l(k) = static_cast<std::uint8_t>(name == "grid" ? 0 : name == "coarse" ? 1 : 2);
    for (py::ssize_t a = 0; a < 3; ++a) {
      i(k, a) = site.index[a];
      c(k, a) = site.input[a];
    }
  }
  return py::make_tuple(lattice, index, input);
}

// An 8-bit picture handed in from numpy, read through its own strides, whatever they are (views,
// negative steps, broadcasts): never a byte outside what numpy says the array covers.
struct Pixels {
  const std::uint8_t* base = nullptr;
  py::ssize_t height = 0, width = 0, channels = 0;  // channels 1 for a grey array
  py::ssize_t rowStep = 0, pixelStep = 0, channelStep = 0;
  bool packed = false;  // C-contiguous: rows of width * channels bytes, one after another

  std::size_t Count() const {
    return static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
  }
};

Pixels Describe(const py::array& image, const char* what, bool greyAllowed) {
  const py::dtype dtype = image.dtype();
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    throw py::type_error(std::string(what) + " must hold uint8 pixels, not " +
                         py::str(static_cast<const py::object&>(dtype)).cast<std::string>() +
                         " (convert with numpy's astype(numpy.uint8) where the values are 0..255)");
  }
  Pixels pixels;
  const py::ssize_t ndim = image.ndim();
  const bool grey = ndim == 2 || (ndim == 3 && image.shape(2) == 1);
  if (!(ndim == 2 || ndim == 3) ||
      (ndim == 3 && !grey && image.shape(2) != 3 && image.shape(2) != 4)) {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < ndim; ++d) {
      shape += (d == 0 ? "" : ", ") + std::to_string(image.shape(d));
    }
    shape += ndim == 1 ? ",)" : ")";
    throw py::value_error(std::string(what) +
                          " must be H x W (grey), H x W x 3 (RGB) or H x W x 4 "
                          "(RGBA), not of shape " +
                          shape);
  }
  if (grey && !greyAllowed) {
    throw py::value_error(std::string(what) + " must be H x W x 3 (RGB) or H x W x 4 (RGBA)");
  }
  pixels.base = static_cast<const std::uint8_t*>(image.data());
  pixels.height = image.shape(0);
  pixels.width = image.shape(1);
  pixels.channels = ndim == 3 ? image.shape(2) : 1;
  pixels.rowStep = image.strides(0);
  pixels.pixelStep = image.strides(1);
  pixels.channelStep = ndim == 3 ? image.strides(2) : 0;
  pixels.packed = pixels.channelStep == (ndim == 3 ? 1 : 0) &&
                  pixels.pixelStep == pixels.channels &&
                  pixels.rowStep == pixels.width * pixels.channels;
  if (pixels.channels == 1) {
    pixels.packed = pixels.pixelStep == 1 && pixels.rowStep == pixels.width;
  }
  return pixels;
}

// Pixels [begin, end) of the picture, row by row, into out as RGB(A) with `channels` channels
// (a grey level becomes three equal channels).
void CopyPixels(const Pixels& in, std::size_t begin, std::size_t end, std::uint8_t* out,
                int channels) {
  const auto width = static_cast<std::size_t>(in.width);
  const auto c = static_cast<std::size_t>(channels);
  if (in.packed && in.channels == channels) {
    std::memcpy(out + begin * c, in.base + begin * c, (end - begin) * c);
    return;
  }
  for (std::size_t p = begin; p < end; ++p) {
    const std::size_t y = p / width;
    const std::size_t x = p % width;
    const std::uint8_t* pixel = in.base + static_cast<py::ssize_t>(y) * in.rowStep +
                                static_cast<py::ssize_t>(x) * in.pixelStep;
    std::uint8_t* o = out + p * c;
    if (in.channels == 1) {
      o[0] = o[1] = o[2] = pixel[0];
    } else {
      for (std::size_t k = 0; k < c; ++k) {
        o[k] = pixel[static_cast<py::ssize_t>(k) * in.channelStep];
      }
    }
  }
}

// Thrown by a worker to leave when the adjust is interrupted.
struct AdjustInterrupted {};

// The picture adjusted exactly as `slidepack preview --in` adjusts a photograph's pixels: the
// same workers over the same blocks, each block first copied into the result (unless the result
// is the picture itself). `into`: None, or a C-contiguous writeable uint8 array of the result's
// shape, which the caller has checked overlaps the picture either wholly or not at all. Ctrl-C
// (any signal whose handler raises) stops it within milliseconds and raises that exception.
py::array Adjust(const py::array& image, const py::bytes& record, int threads,
                 const py::object& into) {
  const PackagerDescriptor job = Record(record);
  const Pixels in = Describe(image, "the image", true);
  const int channels = in.channels == 4 ? 4 : 3;
  const std::vector<py::ssize_t> shape{in.height, in.width, static_cast<py::ssize_t>(channels)};
  py::array result;
  if (into.is_none()) {
    result = py::array_t<std::uint8_t>(shape);
  } else {
    result = py::reinterpret_borrow<py::array>(into);
    const py::dtype dtype = result.dtype();
    if (dtype.kind() != 'u' || dtype.itemsize() != 1 || result.ndim() != 3 ||
        result.shape(0) != shape[0] || result.shape(1) != shape[1] || result.shape(2) != shape[2]) {
      throw py::value_error("out must be a uint8 array of shape (" + std::to_string(shape[0]) +
                            ", " + std::to_string(shape[1]) + ", " + std::to_string(shape[2]) +
                            ")");
    }
    if (!(result.flags() & py::array::c_style) || !result.writeable()) {
      throw py::value_error("out must be C-contiguous and writeable");
    }
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(result.mutable_data());
  const bool inPlace = in.packed && in.channels == channels && in.base == out;
  const std::size_t count = in.Count();
  // The workers run on threads of their own while this one waits in slices, taking the GIL back
  // between them to see Ctrl-C; on a signal the workers stop at their next piece of a block.
  std::atomic<bool> interrupted{false};
  std::exception_ptr failure;
  {
    py::gil_scoped_release released;
    const auto adjustAll = [&] {
      tooling::ExactAdjustment adjustment(job);
      tooling::ForEachBlock(count, tooling::WorkOptions{threads, nullptr}, [&] {
        return [worker = adjustment.MakeWorker(count), &in, out, channels, inPlace, &interrupted](
                   std::size_t begin, std::size_t end) mutable {
          // Pieces short enough that an interrupted adjust ends within a few milliseconds.
          constexpr std::size_t kPiece = 4096;
          for (std::size_t from = begin; from < end; from += kPiece) {
            if (interrupted.load(std::memory_order_relaxed)) {
              throw AdjustInterrupted();
            }
            const std::size_t to = std::min(end, from + kPiece);
            if (!inPlace) {
              CopyPixels(in, from, to, out, channels);
            }
            worker.Adjust(out + from * static_cast<std::size_t>(channels), to - from, channels);
          }
        };
      });
    };
    tooling::WorkerThreads runner;
    if (!runner.Start(adjustAll)) {
      adjustAll();  // no thread to be had: adjust here, to the end
    }
    while (!runner.WaitFor(std::chrono::milliseconds(20))) {
      if (!interrupted.load(std::memory_order_relaxed)) {
        py::gil_scoped_acquire acquired;
        if (PyErr_CheckSignals() != 0) {
          interrupted.store(true, std::memory_order_relaxed);
        }
      }
    }
    try {
      runner.Join();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (interrupted.load(std::memory_order_relaxed)) {
    throw py::error_already_set();  // the signal handler's exception, KeyboardInterrupt for Ctrl-C
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  return result;
}

// A copy of an array as the tool's Image (RGB or RGBA, rows packed).
tooling::Image ToImage(const py::array& array, const char* what) {
  const Pixels in = Describe(array, what, false);
  tooling::Image image;
  if (in.height > INT32_MAX || in.width > INT32_MAX ||
      !tooling::AllocateImage(image, static_cast<int>(in.width), static_cast<int>(in.height),
                              static_cast<int>(in.channels))) {
    throw std::bad_alloc();
  }
  CopyPixels(in, 0, in.Count(), image.pixels.data(), static_cast<int>(in.channels));
  return image;
}

py::dict Compare(const py::array& a, const py::array& b) {
  const tooling::Image left = ToImage(a, "the first image");
  const tooling::Image right = ToImage(b, "the second image");
  if (left.width != right.width || left.height != right.height) {
    throw py::value_error("the images differ in size: " + std::to_string(left.width) + " x " +
                          std::to_string(left.height) + " against " + std::to_string(right.width) +
                          " x " + std::to_string(right.height));
  }
  tooling::ImageDifference difference;
  tooling::DeltaE2000 delta;
  {
    py::gil_scoped_release released;
    difference = tooling::CompareImages(left, right);
    delta = tooling::MeasureDeltaE2000(left.pixels.data(), static_cast<std::size_t>(left.channels),
                                       right.pixels.data(),
                                       static_cast<std::size_t>(right.channels), left.PixelCount());
  }
  py::dict result;
  result["largest"] = difference.largest;
  result["largest_of"] =
      py::make_tuple(difference.largestOf[0], difference.largestOf[1], difference.largestOf[2]);
  result["largest_at"] = py::make_tuple(difference.largestX, difference.largestY);
  result["mean"] = difference.mean;
  result["differing_pixels"] = difference.differingPixels;
  result["pixels"] = difference.pixels;
  py::dict deltaE;
  deltaE["mean"] = delta.mean;
  deltaE["p95"] = delta.percentile95;
  deltaE["max"] = delta.largest;
  result["delta_e2000"] = deltaE;
  return result;
}

py::bytes Cube(const py::bytes& record, bool shaper) {
  const PackagerDescriptor job = Record(record);
  const std::vector<std::uint8_t> packet = tooling::FillGridSliderPacket(job);
  const std::string title = "slidepack " + tooling::DescribeSliders(job);
  return py::bytes(shaper
                       ? tooling::CubeWithShaperFromGridPacket(packet.data(), packet.size(), title)
                       : tooling::CubeFromGridPacket(packet.data(), packet.size(), title));
}

py::bytes Icc(const py::bytes& record, int version, std::int64_t created) {
  const PackagerDescriptor job = Record(record);
  const std::vector<std::uint8_t> packet = tooling::FillGridSliderPacket(job);
  const std::vector<std::uint8_t> profile = tooling::DeviceLinkFromGridPacket(
      packet.data(), packet.size(), "slidepack sliders: " + tooling::DescribeSliders(job),
      version == 4 ? tooling::IccVersion::kV4 : tooling::IccVersion::kV2, created);
  return Bytes(profile.data(), profile.size());
}

py::array_t<std::uint8_t> Hald(const py::bytes& record, int level, int threads) {
  const PackagerDescriptor job = Record(record);
  if (level < tooling::kSmallestHaldLevel || level > tooling::kLargestHaldLevel) {
    throw py::value_error("level takes a whole number from 2 to 16, not " + std::to_string(level));
  }
  const py::ssize_t side = static_cast<py::ssize_t>(level) * level * level;
  py::array_t<std::uint8_t> result({side, side, py::ssize_t{3}});
  std::uint8_t* out = result.mutable_data();
  {
    py::gil_scoped_release released;
    tooling::Image hald;
    if (!tooling::MakeIdentityHald(level, hald)) {
      throw std::bad_alloc();
    }
    tooling::ExactAdjustment(job).Apply(hald, {threads, nullptr});
    std::memcpy(out, hald.pixels.data(), hald.pixels.size());
  }
  return result;
}

}  // namespace
}  // namespace slidepack::python

PYBIND11_MODULE(_slidepack, m) {
  namespace sp = slidepack::python;
  m.doc() = "slidepack's module and tool libraries; use the slidepack package, not this.";
  // The tool's errors: a usage fault (bad input) is a ValueError, a run that failed a RuntimeError.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) {
        std::rethrow_exception(failure);
      }
    } catch (const slidepack::tooling::ToolError& error) {
      if (error.status() == slidepack::tooling::kExitUsage) {
        PyErr_SetString(PyExc_ValueError, error.what());
      } else {
        PyErr_SetString(PyExc_RuntimeError, error.what());
      }
    }
  });
  m.def("packet", [](const py::bytes& record) {
    const std::vector<std::uint8_t> packet =
        slidepack::tooling::FillSliderPacket(sp::Record(record));
    return sp::Bytes(packet.data(), packet.size());
  });
  m.def("grid_packet", [](const py::bytes& record) {
    const std::vector<std::uint8_t> packet =
        slidepack::tooling::FillGridSliderPacket(sp::Record(record));
    return sp::Bytes(packet.data(), packet.size());
  });
  m.def("record_fields", &sp::RecordFields);
  m.def("allocate", &sp::Allocate);
  m.def("answers", &sp::Answers);
  m.def("warnings", &sp::Warnings);
  m.def("describe", [](const py::bytes& record) {
    return slidepack::tooling::DescribeSliders(sp::Record(record));
  });
  m.def("node_sites", &sp::NodeSites);
  m.def("adjust", &sp::Adjust);
  m.def("compare", &sp::Compare);
  m.def("cube", &sp::Cube);
  m.def("icc", &sp::Icc);
  m.def("hald", &sp::Hald);
  m.def("default_threads", &slidepack::tooling::DefaultThreadCount);
  m.attr("most_threads") = slidepack::tooling::kMostThreads;
  m.attr("fixed_profile_date") = slidepack::tooling::kFixedProfileDate;
}
