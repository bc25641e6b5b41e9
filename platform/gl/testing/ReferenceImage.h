#pragma once
// One small reference image per scene: a shot is scaled down (so that small
// differences of rasterization between GPUs average out) and compared with
// the stored PNG within a tolerance. With FG_UPDATE_REFERENCE set in the
// environment the stored image is rewritten instead.
#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gl::testing {

inline constexpr glm::ivec2 kReferenceSize{160, 90};

enum class ReferenceResult { Matches, Differs, Written, Missing };

// `report` says how far the shot is from the reference, or why there is none.
ReferenceResult CompareWithReference(const std::vector<std::uint8_t>& rgba, glm::ivec2 size,
                                     const std::filesystem::path& reference, std::string& report);

}  // namespace gl::testing
