#include "picture/picture_codec.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/registration_sweep.h"
#include "picture/picture.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "files/path.h"

#include <algorithm>
#include <set>

namespace qn {

PictureCodecList *g_picture_codecs = nullptr;

namespace {

// Why the codec that ran last on this thread refused its file.
thread_local std::string t_load_failure;

// A codec's true only counts when the picture it left is whole. On false, `why` holds the reason
// the codec gave, if any.
bool loaded(PictureCodec &codec, FileHandle &file, Picture &picture, std::string &why) {
	// Each codec reads from the start, whatever the one before it consumed.
	file.Rewind();
	t_load_failure.clear();
	if (codec.Load(file, picture)) {
		const size_t expected = size_t(picture.width) * picture.height * size_t(GetBytesPerPixel(picture.format));
		if (picture.data.size() == expected && picture.renderer && picture.renderer->buffer.buffer == picture.data.data())
			return true;
		picture.Reset();
		t_load_failure = "its picture does not match its size";
	}
	why = t_load_failure;
	return false;
}

std::string with_reason(const std::string &text, const std::string &why) {
	return why.empty() ? text : text + " (" + why + ")";
}

} // namespace

void ReportPictureLoadFailure(const std::string &reason) { t_load_failure = reason; }

bool RegisterPictureCodec(PictureCodec *codec) {
	if (!g_picture_codecs || !codec || FindPictureCodec(codec->GetName()))
		return false;
	g_picture_codecs->emplace_back(codec);
	return true;
}

PictureCodec *FindPictureCodec(const std::string &name) {
	if (!g_picture_codecs)
		return nullptr;
	for (const auto &codec : *g_picture_codecs)
		if (codec && codec->GetName() == name)
			return codec.get();
	return nullptr;
}

std::vector<std::string> GetPictureCodecExtensions() {
	std::set<std::string> extensions;
	if (g_picture_codecs)
		for (const auto &codec : *g_picture_codecs)
			if (codec)
				for (auto &extension : codec->GetExtensions())
					extensions.insert(std::move(extension));
	return {extensions.begin(), extensions.end()};
}

bool LoadPicture(Picture &picture, const std::string &path, const std::string &codec) {
	debug(format("Load picture from '%1', codec '%2'").arg(path).arg(codec.empty() ? std::string("-") : codec));
	if (!g_file_system)
		return false;
	std::shared_ptr<FileHandle> file = g_file_system->Open(path, FileMode::Read);
	if (!file)
		return false;

	bool ok = false;
	std::string reason = "no picture codec is registered", why;
	if (!codec.empty()) {
		if (PictureCodec *named = FindPictureCodec(codec)) {
			ok = loaded(*named, *file, picture, why);
			reason = with_reason("codec '" + codec + "' refused it", why);
		} else {
			error(format("Unknown codec '%1' to load picture '%2'").arg(codec).arg(path));
			reason = "no codec is named '" + codec + "'";
		}
	} else if (g_picture_codecs) {
		std::string tried;
		for (const auto &candidate : *g_picture_codecs) {
			if (!candidate)
				continue;
			if ((ok = loaded(*candidate, *file, picture, why)))
				break;
			tried += (tried.empty() ? "" : ", ") + with_reason("'" + candidate->GetName() + "'", why);
		}
		if (!tried.empty())
			reason = "no codec accepted it, tried " + tried;
	}
	file.reset();

	if (!ok) {
		error(format("Failed to load picture '%1': %2").arg(path).arg(reason));
		return false;
	}
	debug(format("Loaded picture '%1' %2x%3").arg(path).arg(picture.width).arg(picture.height));
	return true;
}

bool SavePicture(const Picture &picture, const std::string &path, const std::string &codec, const std::string &parameters) {
	log(format("Save picture (%1x%2) to '%3', codec '%4'").arg(picture.width).arg(picture.height).arg(path).arg(codec));
	PictureCodec *named = FindPictureCodec(codec);
	if (!named) {
		error(format("Unknown codec '%1' to save picture '%2'").arg(codec).arg(path));
		return false;
	}
	if (!g_file_system)
		return false;
	// The codec writes into memory, and the target is replaced whole only once it succeeded: a
	// refused or failed save leaves the old file as it was. The memory file bears the target's
	// name, for codecs that go by its extension.
	auto memory = std::make_shared<MemoryFileDriver>();
	const std::string name = GetFileName(path);
	std::shared_ptr<FileHandle> file = memory->Open(name, FileMode::Write);
	if (!file || !named->Save(*file, picture, parameters))
		return false;
	file.reset();
	std::vector<char> bytes;
	return DriverFileToData(*memory, name, bytes) && g_file_system->DataToFile(path, bytes);
}

namespace {

// The list owns its codecs: a module's codecs are destroyed here, while their code is still
// loaded.
size_t sweep_picture_codecs(const ModuleCode &module, RemovedCallables &) {
	if (!g_picture_codecs)
		return 0;
	auto &list = *g_picture_codecs;
	const auto end = std::remove_if(list.begin(), list.end(),
		[&module](const std::unique_ptr<PictureCodec> &codec) { return module.owns_object(codec.get()); });
	const size_t count = static_cast<size_t>(list.end() - end);
	list.erase(end, list.end());
	return count;
}
const SweeperRegistration picture_codec_sweeper(&sweep_picture_codecs);

} // namespace

} // namespace qn
