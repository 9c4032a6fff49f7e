// What a Photoshop file's layers hold beyond their pixels: see psd_layers.h.

#include "psd_layers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QtEndian>

#include <vector>

namespace {

constexpr qint64 file_header_size = 26;
// Signature, key and the shortest length of an additional layer information block.
constexpr qint64 smallest_tagged_block = 12;
// Real layers carry a few dozen blocks, a file's global section a handful.
constexpr int max_tagged_blocks = 4096;
// Photoshop nests groups ten deep; deeper ones are taken as open.
constexpr std::size_t max_group_depth = 256;
// An effects block is a few kilobytes; a larger one is not read, only counted as one effect.
constexpr qint64 max_effects_block = 1 << 20;
// Effects descriptors nest three or four deep.
constexpr int max_descriptor_depth = 32;

// The blocks whose length takes 8 bytes in a PSB.
bool has_long_length(QByteArrayView key) {
    for (const char* long_key : {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph",
                                 "FMsk", "lnk2", "FEid", "FXid", "PxSD"})
        if (key == long_key)
            return true;
    return false;
}

bool is_one_of(QByteArrayView key, std::initializer_list<const char*> keys) {
    for (const char* known : keys)
        if (key == known)
            return true;
    return false;
}

bool is_fill_or_shape(QByteArrayView key) {
    return is_one_of(key, {"SoCo", "GdFl", "PtFl", "vscg", "vstk", "vogk"});
}

bool is_adjustment(QByteArrayView key) {
    return is_one_of(key, {"levl", "curv", "brit", "blnc", "hue2", "hue ", "selc", "mixr", "grdm",
                           "phfl", "expA", "vibA", "thrs", "post", "nvrt", "blwh", "clrL"});
}

bool is_smart_object(QByteArrayView key) {
    return is_one_of(key, {"SoLd", "SoLE", "PlLd", "plLd"});
}

// Reads a file's fields in order, never past limit.
class FileReader {
  public:
    FileReader(QIODevice& file, const std::atomic<bool>* stop) : file_(file), stop_(stop) {}

    qint64 pos() const { return file_.pos(); }
    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    bool read(char* out, qint64 size, qint64 limit) {
        return pos() + size <= limit && file_.read(out, size) == size;
    }
    std::optional<QByteArray> read_bytes(qint64 size, qint64 limit) {
        if (size < 0 || pos() + size > limit)
            return std::nullopt;
        QByteArray bytes(size, Qt::Uninitialized);
        if (file_.read(bytes.data(), size) != size)
            return std::nullopt;
        return bytes;
    }
    // A big-endian unsigned number of 1, 2, 4 or 8 bytes.
    std::optional<quint64> number(int size, qint64 limit) {
        char bytes[8];
        if (!read(bytes, size, limit))
            return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | static_cast<quint8>(bytes[i]);
        return value;
    }
    bool seek(qint64 to, qint64 limit) { return to >= pos() && to <= limit && file_.seek(to); }
    bool skip(quint64 count, qint64 limit) {
        return count <= quint64(limit - pos()) && seek(pos() + qint64(count), limit);
    }

  private:
    QIODevice& file_;
    const std::atomic<bool>* stop_;
};

// Walks an action descriptor held in memory, as Photoshop keeps layer effects.
class Descriptor {
  public:
    explicit Descriptor(QByteArrayView data) : data_(data) {}

    bool skip(qint64 count) {
        if (count < 0 || count > data_.size() - pos_)
            return false;
        pos_ += count;
        return true;
    }
    std::optional<quint32> u32() {
        if (data_.size() - pos_ < 4)
            return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(data_.data() + pos_);
        pos_ += 4;
        return value;
    }
    std::optional<QByteArrayView> bytes(qint64 count) {
        if (count < 0 || count > data_.size() - pos_)
            return std::nullopt;
        const QByteArrayView view = data_.sliced(pos_, count);
        pos_ += count;
        return view;
    }
    // A key or class id: a length, or 0 and four characters.
    std::optional<QByteArrayView> id() {
        const std::optional<quint32> length = u32();
        if (!length)
            return std::nullopt;
        return bytes(*length == 0 ? 4 : qint64(*length));
    }
    bool skip_unicode() {
        const std::optional<quint32> length = u32();
        return length && skip(qint64(*length) * 2);
    }
    // The name and class of a descriptor, then its item count.
    std::optional<quint32> descriptor_start() {
        if (!skip_unicode() || !id())
            return std::nullopt;
        return u32();
    }
    std::optional<bool> boolean() {
        const std::optional<QByteArrayView> byte = bytes(1);
        if (!byte)
            return std::nullopt;
        return byte->at(0) != 0;
    }

    bool skip_value(QByteArrayView type, int depth) {
        if (depth > max_descriptor_depth)
            return false;
        if (type == "Objc" || type == "GlbO")
            return skip_descriptor(depth + 1);
        if (type == "VlLs") {
            const std::optional<quint32> count = u32();
            if (!count)
                return false;
            // Each item takes at least its type's four bytes, so a damaged count ends the data.
            for (quint32 i = 0; i < *count; ++i) {
                const std::optional<QByteArrayView> item_type = bytes(4);
                if (!item_type || !skip_value(*item_type, depth + 1))
                    return false;
            }
            return true;
        }
        if (type == "obj ")
            return skip_reference();
        if (type == "doub" || type == "comp")
            return skip(8);
        if (type == "UntF")
            return skip(12);
        if (type == "long")
            return skip(4);
        if (type == "bool")
            return skip(1);
        if (type == "TEXT")
            return skip_unicode();
        if (type == "enum")
            return id() && id();
        if (type == "type" || type == "GlbC")
            return skip_unicode() && id();
        if (type == "alis" || type == "tdta" || type == "Pth ") {
            const std::optional<quint32> length = u32();
            return length && skip(*length);
        }
        if (type == "UnFl") {
            const std::optional<quint32> unit = u32();
            const std::optional<quint32> count = unit ? u32() : std::nullopt;
            return count && skip(qint64(*count) * 8);
        }
        return false;
    }

    bool skip_descriptor(int depth) {
        const std::optional<quint32> count = descriptor_start();
        if (!count)
            return false;
        for (quint32 i = 0; i < *count; ++i) {
            const std::optional<QByteArrayView> key = id();
            const std::optional<QByteArrayView> type = key ? bytes(4) : std::nullopt;
            if (!type || !skip_value(*type, depth))
                return false;
        }
        return true;
    }

  private:
    bool skip_reference() {
        const std::optional<quint32> count = u32();
        if (!count)
            return false;
        for (quint32 i = 0; i < *count; ++i) {
            const std::optional<QByteArrayView> form = bytes(4);
            if (!form)
                return false;
            bool read = false;
            if (*form == "prop")
                read = skip_unicode() && id() && id();
            else if (*form == "Clss")
                read = skip_unicode() && id();
            else if (*form == "Enmr")
                read = skip_unicode() && id() && id() && id();
            else if (*form == "rele")
                read = skip_unicode() && id() && skip(4);
            else if (*form == "Idnt" || *form == "indx")
                read = skip(4);
            else if (*form == "name")
                read = skip_unicode() && id() && skip_unicode();
            if (!read)
                return false;
        }
        return true;
    }

    QByteArrayView data_;
    qint64 pos_ = 0;
};

// One effect's descriptor: drawn when enabled, and present where the file says so.
std::optional<bool> effect_enabled(Descriptor& descriptor) {
    const std::optional<quint32> count = descriptor.descriptor_start();
    if (!count)
        return std::nullopt;
    bool enabled = false;
    bool present = true;
    for (quint32 i = 0; i < *count; ++i) {
        const std::optional<QByteArrayView> key = descriptor.id();
        const std::optional<QByteArrayView> type = key ? descriptor.bytes(4) : std::nullopt;
        if (!type)
            return std::nullopt;
        if (*type == "bool" && (*key == "enab" || *key == "present")) {
            const std::optional<bool> value = descriptor.boolean();
            if (!value)
                return std::nullopt;
            (*key == "enab" ? enabled : present) = *value;
        } else if (!descriptor.skip_value(*type, 1)) {
            return std::nullopt;
        }
    }
    return enabled && present;
}

// The enabled effects of an lfx2 or lmfx block: its versions, then a descriptor whose items are
// the effects, one each, or a list of them each for a kind that can be applied more than once.
// A block that cannot be walked counts as one effect: the layer has some.
int enabled_effects(QByteArrayView data) {
    Descriptor descriptor(data);
    const std::optional<quint32> count =
        descriptor.skip(8) ? descriptor.descriptor_start() : std::nullopt;
    if (!count)
        return 1;
    bool switched_on = true;
    int enabled = 0;
    for (quint32 i = 0; i < *count; ++i) {
        const std::optional<QByteArrayView> key = descriptor.id();
        const std::optional<QByteArrayView> type = key ? descriptor.bytes(4) : std::nullopt;
        if (!type)
            return std::max(enabled, 1);
        if (*key == "masterFXSwitch" && *type == "bool") {
            const std::optional<bool> value = descriptor.boolean();
            if (!value)
                return std::max(enabled, 1);
            switched_on = *value;
        } else if (*type == "Objc") {
            const std::optional<bool> effect = effect_enabled(descriptor);
            if (!effect)
                return std::max(enabled, 1);
            enabled += *effect ? 1 : 0;
        } else if (*type == "VlLs") {
            const std::optional<quint32> items = descriptor.u32();
            if (!items)
                return std::max(enabled, 1);
            for (quint32 item = 0; item < *items; ++item) {
                const std::optional<QByteArrayView> item_type = descriptor.bytes(4);
                if (!item_type)
                    return std::max(enabled, 1);
                if (*item_type == "Objc") {
                    const std::optional<bool> effect = effect_enabled(descriptor);
                    if (!effect)
                        return std::max(enabled, 1);
                    enabled += *effect ? 1 : 0;
                } else if (!descriptor.skip_value(*item_type, 1)) {
                    return std::max(enabled, 1);
                }
            }
        } else if (!descriptor.skip_value(*type, 1)) {
            return std::max(enabled, 1);
        }
    }
    return switched_on ? enabled : 0;
}

// The enabled effects of an lrFX block, the form before Photoshop 6: a version, a count, then
// each effect's signature, key, size and data, the common state ("cmnS") saying whether they
// are shown at all.
int enabled_old_effects(QByteArrayView data) {
    Descriptor block(data);
    if (!block.skip(2))
        return 1;
    const std::optional<QByteArrayView> count_bytes = block.bytes(2);
    if (!count_bytes)
        return 1;
    const int count = qFromBigEndian<quint16>(count_bytes->data());
    bool shown = true;
    int enabled = 0;
    for (int i = 0; i < count; ++i) {
        const std::optional<QByteArrayView> signature = block.bytes(4);
        const std::optional<QByteArrayView> key = signature ? block.bytes(4) : std::nullopt;
        const std::optional<quint32> size = key ? block.u32() : std::nullopt;
        const std::optional<QByteArrayView> effect = size ? block.bytes(*size) : std::nullopt;
        if (!effect)
            return std::max(enabled, 1);
        // Where each kind keeps its "enabled" byte, after its version and settings.
        qsizetype flag = -1;
        if (*key == "cmnS")
            flag = 4;
        else if (*key == "dsdw" || *key == "isdw")
            flag = 38;
        else if (*key == "oglw" || *key == "iglw")
            flag = 30;
        else if (*key == "bevl")
            flag = 55;
        else if (*key == "sofi")
            flag = 23;
        if (flag < 0 || flag >= effect->size())
            continue;
        const bool on = effect->at(flag) != 0;
        if (*key == "cmnS")
            shown = on;
        else
            enabled += on ? 1 : 0;
    }
    return shown ? enabled : 0;
}

// A group's records: the divider that opens it lies below its layers, the record that names it,
// with its visibility, above them.
enum class Section { None, Folder, Divider };

// What one layer record says of itself.
struct LayerRecord {
    bool visible = true;
    bool has_pixels = false;
    Section section = Section::None;
    bool fill_or_shape = false;
    bool adjustment = false;
    bool vector_mask = false;
    bool smart_object = false;
    // From the newest form of effects the layer carries: lmfx, then lfx2, then lrFX.
    std::optional<int> effects[3];

    UndrawnLayerContent undrawn() const {
        UndrawnLayerContent content;
        if (!visible)
            return content;
        content.fills_and_shapes = fill_or_shape && !has_pixels;
        content.adjustments = adjustment;
        content.vector_masks = vector_mask && !fill_or_shape;
        content.smart_objects = smart_object && !has_pixels;
        for (const std::optional<int>& count : effects)
            if (count) {
                content.effects = *count;
                break;
            }
        return content;
    }
};

UndrawnLayerContent& operator+=(UndrawnLayerContent& sum, const UndrawnLayerContent& more) {
    sum.fills_and_shapes += more.fills_and_shapes;
    sum.adjustments += more.adjustments;
    sum.effects += more.effects;
    sum.vector_masks += more.vector_masks;
    sum.smart_objects += more.smart_objects;
    return sum;
}

// Adds each layer to its group, and a group to the one around it only when the group is shown.
class Groups {
  public:
    Groups() : frames_(1) {}

    void add(const LayerRecord& record) {
        if (record.section == Section::Divider) {
            if (frames_.size() < max_group_depth)
                frames_.emplace_back();
            else
                ++unopened_;
            return;
        }
        UndrawnLayerContent own = record.undrawn();
        if (record.section == Section::Folder) {
            if (unopened_ > 0) {
                --unopened_;
            } else if (frames_.size() > 1) {
                const UndrawnLayerContent inside = frames_.back();
                frames_.pop_back();
                if (record.visible)
                    own += inside;
            }
        }
        frames_.back() += own;
    }

    // A group whose naming record is missing is taken as shown.
    UndrawnLayerContent total() const {
        UndrawnLayerContent sum;
        for (const UndrawnLayerContent& frame : frames_)
            sum += frame;
        return sum;
    }

  private:
    std::vector<UndrawnLayerContent> frames_;
    int unopened_ = 0;
};

class LayerSectionReader {
  public:
    LayerSectionReader(QIODevice& file, const std::atomic<bool>* stop, bool psb)
        : in_(file, stop), psb_(psb) {}

    FileReader& in() { return in_; }

    // The layer records of one list (a count, the records, their pixels) ending at end.
    bool read_layer_list(qint64 end, UndrawnLayerContent& content) {
        const std::optional<quint64> raw_count = in_.number(2, end);
        if (!raw_count)
            return false;
        // A negative count says the first alpha channel is the picture's transparency.
        const int count = std::abs(static_cast<qint16>(*raw_count));
        Groups groups;
        for (int i = 0; i < count; ++i) {
            if (in_.stopped())
                return false;
            LayerRecord record;
            if (!read_record(end, record))
                return false;
            groups.add(record);
        }
        content += groups.total();
        return true;
    }

    // Additional layer information blocks from here to end, each handed to take with its key,
    // the position of its data and its length. A block that does not fit ends the list: some
    // writers pad the end of a record.
    template <typename Take> bool read_tagged_blocks(qint64 end, Take take) {
        for (int i = 0; i < max_tagged_blocks; ++i) {
            if (in_.stopped())
                return false;
            if (end - in_.pos() < smallest_tagged_block)
                return true;
            char head[8];
            if (!in_.read(head, 8, end))
                return false;
            const QByteArrayView signature(head, 4);
            const QByteArrayView key(head + 4, 4);
            if (signature != "8BIM" && signature != "8B64")
                return true;
            const std::optional<quint64> length =
                in_.number(psb_ && has_long_length(key) ? 8 : 4, end);
            if (!length || *length > quint64(end - in_.pos()))
                return true;
            const qint64 data_end = in_.pos() + qint64(*length);
            if (!take(key, qint64(*length), data_end) || !in_.seek(data_end, end))
                return false;
        }
        return true;
    }

  private:
    bool read_record(qint64 end, LayerRecord& record) {
        char bounds[16];
        if (!in_.read(bounds, 16, end))
            return false;
        const auto edge = [&](int i) { return qFromBigEndian<qint32>(bounds + 4 * i); };
        const bool has_area = edge(2) > edge(0) && edge(3) > edge(1);
        const std::optional<quint64> channels = in_.number(2, end);
        if (!channels)
            return false;
        bool has_channel_data = false;
        for (quint64 c = 0; c < *channels; ++c) {
            const std::optional<quint64> id = in_.number(2, end);
            const std::optional<quint64> length = id ? in_.number(psb_ ? 8 : 4, end) : std::nullopt;
            if (!length)
                return false;
            // -2 and -3 are the layer's masks; the colours and transparency are its pixels.
            // Each channel's data starts with 2 bytes naming its compression.
            if (static_cast<qint16>(*id) >= -1 && *length > 2)
                has_channel_data = true;
        }
        record.has_pixels = has_area && has_channel_data;

        char blending[12];
        if (!in_.read(blending, 12, end) || QByteArrayView(blending, 4) != "8BIM")
            return false;
        // Photoshop sets bit 1 of the flags for a hidden layer.
        record.visible = (static_cast<quint8>(blending[10]) & 0x02) == 0;

        const std::optional<quint64> extra_length = in_.number(4, end);
        if (!extra_length || *extra_length > quint64(end - in_.pos()))
            return false;
        const qint64 extra_end = in_.pos() + qint64(*extra_length);
        // The layer mask and the blending ranges, each with its length; then the name, a
        // Pascal string padded to a multiple of 4.
        for (int part = 0; part < 2; ++part) {
            const std::optional<quint64> length = in_.number(4, extra_end);
            if (!length || !in_.skip(*length, extra_end))
                return false;
        }
        const std::optional<quint64> name_length = in_.number(1, extra_end);
        if (!name_length || !in_.skip((1 + *name_length + 3) / 4 * 4 - 1, extra_end))
            return false;

        const bool blocks_read =
            read_tagged_blocks(extra_end, [&](QByteArrayView key, qint64 length, qint64) {
                return take_layer_block(key, length, extra_end, record);
            });
        return blocks_read && in_.seek(extra_end, end);
    }

    bool take_layer_block(QByteArrayView key, qint64 length, qint64 end, LayerRecord& record) {
        if (is_fill_or_shape(key)) {
            record.fill_or_shape = true;
        } else if (is_adjustment(key)) {
            record.adjustment = true;
        } else if (is_smart_object(key)) {
            record.smart_object = true;
        } else if (key == "lsct" || key == "lsdk") {
            // 1 and 2 name an open and a closed group, 3 is the divider below its layers.
            const std::optional<quint64> type = length >= 4 ? in_.number(4, end) : std::nullopt;
            if (type == 1u || type == 2u)
                record.section = Section::Folder;
            else if (type == 3u)
                record.section = Section::Divider;
        } else if (key == "vmsk" || key == "vsms") {
            // A version, then flags whose bit 2 says the mask is disabled.
            const std::optional<quint64> version = length >= 8 ? in_.number(4, end) : std::nullopt;
            const std::optional<quint64> flags = version ? in_.number(4, end) : std::nullopt;
            record.vector_mask = record.vector_mask || !flags || (*flags & 0x04) == 0;
        } else if (key == "lmfx" || key == "lfx2" || key == "lrFX") {
            const int form = key == "lmfx" ? 0 : key == "lfx2" ? 1 : 2;
            if (length > max_effects_block) {
                record.effects[form] = 1;
                return !in_.stopped();
            }
            const std::optional<QByteArray> data = in_.read_bytes(length, end);
            if (!data)
                return false;
            record.effects[form] = form == 2 ? enabled_old_effects(*data) : enabled_effects(*data);
        }
        return true;
    }

    FileReader in_;
    bool psb_;
};

} // namespace

std::optional<UndrawnLayerContent> undrawn_layer_content(const QString& path,
                                                         const std::atomic<bool>* stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return undrawn_layer_content(file, stop);
}

std::optional<UndrawnLayerContent> undrawn_layer_content(QIODevice& file,
                                                         const std::atomic<bool>* stop) {
    const qint64 file_size = file.size();
    FileReader start(file, stop);
    const std::optional<QByteArray> header = start.read_bytes(file_header_size, file_size);
    if (!header || !header->startsWith("8BPS"))
        return std::nullopt;
    const quint16 version = qFromBigEndian<quint16>(header->constData() + 4);
    if (version != 1 && version != 2)
        return std::nullopt;
    const bool psb = version == 2;
    LayerSectionReader sections(file, stop, psb);
    FileReader& section = sections.in();

    // The colour mode data and the image resources, each with its length.
    for (int part = 0; part < 2; ++part) {
        const std::optional<quint64> length = section.number(4, file_size);
        if (!length || !section.skip(*length, file_size))
            return std::nullopt;
    }
    const int length_size = psb ? 8 : 4;
    const std::optional<quint64> section_length = section.number(length_size, file_size);
    if (!section_length || *section_length > quint64(file_size - section.pos()))
        return std::nullopt;
    const qint64 section_end = section.pos() + qint64(*section_length);

    UndrawnLayerContent content;
    if (section_end == section.pos())
        return content;
    const std::optional<quint64> layers_length = section.number(length_size, section_end);
    if (!layers_length || *layers_length > quint64(section_end - section.pos()))
        return std::nullopt;
    const qint64 layers_end = section.pos() + qint64(*layers_length);
    if (*layers_length > 0 && !sections.read_layer_list(layers_end, content))
        return std::nullopt;
    if (!section.seek(layers_end, section_end))
        return std::nullopt;

    // The global layer mask, then blocks of the whole file; 16- and 32-bit files keep their
    // layers in one of them.
    const std::optional<quint64> mask_length = section.number(4, section_end);
    if (!mask_length) {
        // Older writers end the section after the layers.
        return section.pos() == section_end ? std::optional(content) : std::nullopt;
    }
    if (!section.skip(*mask_length, section_end))
        return std::nullopt;
    bool lists_read = true;
    const bool blocks_read = sections.read_tagged_blocks(
        section_end, [&](QByteArrayView key, qint64 length, qint64 data_end) {
            if (length > 0 && (key == "Lr16" || key == "Lr32" || key == "Layr"))
                lists_read = lists_read && sections.read_layer_list(data_end, content);
            return lists_read;
        });
    if (!blocks_read || !lists_read)
        return std::nullopt;
    return content;
}
