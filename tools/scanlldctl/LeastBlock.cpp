/*
 * The least block of a job, from the current settings' set streams.
 */
#include "LeastBlock.h"

#include <algorithm>
#include <cstdlib>

#include "XmlTree.h"

namespace scanlldctl {

namespace {

uint64_t number(const std::vector<xmlNodePtr> &nodes)
{
    // The first node's decimal text; no node or no leading digits gives 0.
    return nodes.empty() ? 0 : std::strtoull(nodeText(nodes.front()).c_str(), nullptr, 10);
}

/* One line of the image source's set stream; 0 when it tells none. */
uint64_t lineOf(const XmlTree &tree, xmlNodePtr imageSource, bool *jpeg)
{
    // Only the first set stream of the image source is counted.
    std::vector<xmlNodePtr> streams
        = tree.select(imageSource, ".//Item[@Name='Stream'][@IsSet='true']");
    if (streams.empty())
        return 0;
    xmlNodePtr stream = streams.front();
    const auto transfer
        = tree.select(stream, "./Format/JPEGTransfer/Enum/Value[@IsCurrent='true']");
    // A current JPEG transfer of On gives the fixed least JPEG transfer, whatever the frame.
    if (!transfer.empty() && nodeText(transfer.front()) == "On") {
        *jpeg = true;
        return kLeastJpegTransfer;
    }
    const uint64_t width = number(tree.select(stream, "./Frame/Width"));
    const uint64_t resolution
        = number(tree.select(stream, "./Resolutions/Enum/Value[@IsCurrent='true']"));
    // Width 8500 at resolution 300 gives 8500 * 300 / 1000 = 2550 pixels.
    const uint64_t pixels = width * resolution / 1000;
    const uint64_t bits = std::strtoull(attributeText(stream, "BitDepth").c_str(), nullptr, 10);
    // Bits round up to whole bytes: 2550 pixels at 24 bits give 7650 bytes, at 1 bit (2550 + 7) /
    // 8 = 319.
    return (pixels * bits + 7) / 8;
}

} // namespace

std::optional<uint64_t> leastBlockForJob(std::string_view current)
{
    XmlTree tree(current);
    if (!tree.ready())
        return std::nullopt;
    std::optional<uint64_t> least;
    for (xmlNodePtr source :
         tree.select(nullptr, "//Item[@Name='DocumentSource'][@IsSet='true']")) {
        uint64_t job = 0;
        bool jpeg = false;
        for (xmlNodePtr imageSource :
             tree.select(source, ".//Item[@Name='ImageSource'][@IsSet='true']")) {
            const uint64_t line = lineOf(tree, imageSource, &jpeg);
            // One image source that tells no line (no width, resolution or BitDepth) makes the
            // whole answer nothing.
            if (line == 0)
                return std::nullopt;
            // The lines of all image sources of a document source add up, as a duplex piece holds
            // both sides.
            job += line;
        }
        // Any JPEG image source makes the whole document source need only the least JPEG transfer.
        if (jpeg)
            job = kLeastJpegTransfer;
        // A document source without set image sources is skipped; of the rest the smallest job
        // wins.
        if (job != 0)
            least = std::min(least.value_or(job), job);
    }
    return least;
}

} // namespace scanlldctl
