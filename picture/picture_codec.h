#pragma once

// Picture codecs and the process-wide list of them. The host program supplies the codecs, one
// per file format, each known by its name; the engine only keeps the list and chooses among
// them.

#include <memory>
#include <string>
#include <vector>

namespace qn {

class FileHandle;
class Picture;

class PictureCodec {
public:
	virtual ~PictureCodec() = default;
	// Reads the open file into the picture; on true the picture holds the image.
	virtual bool Load(FileHandle &file, Picture &picture) = 0;
	// Writes the picture to the open file. The parameters are settings "key: value" whose
	// meaning belongs to the codec.
	virtual bool Save(FileHandle &file, const Picture &picture, const std::string &parameters) = 0;
	// Compared byte for byte.
	virtual std::string GetName() = 0;
	// Not called by the engine; keeps the place of a slot codecs built before may fill.
	virtual void Reserved() {}
	virtual std::vector<std::string> GetExtensions() = 0;
};

// In registration order; owns its codecs.
using PictureCodecList = std::vector<std::unique_ptr<PictureCodec>>;

// Created empty by start-up, never freed; shared with plug-ins.
extern PictureCodecList *g_picture_codecs;

// Appends the codec, the list taking it over. False, the caller keeping the codec, when a codec
// of that name is listed already (or there is no list).
bool RegisterPictureCodec(PictureCodec *codec);
// The first codec of exactly that name; null when none. The list keeps it.
PictureCodec *FindPictureCodec(const std::string &name);
// Every codec's extensions, without duplicates, sorted.
std::vector<std::string> GetPictureCodecExtensions();
// For a codec's Load that refuses a file: why, in a few words ("unknown image type"). LoadPicture
// puts the reason in its error line. Kept per thread, so loads on other threads keep their own.
void ReportPictureLoadFailure(const std::string &reason);
// Loads with the named codec, or with the first codec that accepts the file when the name is
// empty. A codec that answers true with a picture whose bytes do not match its size counts as
// failed (and the picture is emptied). A failure's error line says why: each codec tried, with
// the reason it reported.
bool LoadPicture(Picture &picture, const std::string &path, const std::string &codec = {});
// Saves with the named codec; an unknown name opens no file. The codec writes into a memory file
// of the target's file name, and the target is replaced whole only when the codec succeeded: a
// refused or failed save leaves an existing file as it was.
bool SavePicture(const Picture &picture, const std::string &path, const std::string &codec,
	const std::string &parameters = {});

} // namespace qn
