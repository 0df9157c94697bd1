#pragma once
// Pictures the GUI tests save and read through the toolkit. A path is the bytes the
// file system holds; a std::string handed to the toolkit by itself is read in the
// locale, and a build directory whose path holds "é" then names no file at all ("can't
// open file ''"). These take a std::filesystem::path, which the toolkit's calls do not
// take by themselves (artefact_path gives one), and hand it over byte for byte.

#include <wx/image.h>

#include <filesystem>

#include "widgets/file_name_text.h"

// Saves image as PNG at path.
inline bool save_png(const wxImage &image, const std::filesystem::path &path) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return image.SaveFile(file_name_to_wxstring(path.c_str()), wxBITMAP_TYPE_PNG);
}

// Reads the PNG at path into image.
inline bool load_png(wxImage *image, const std::filesystem::path &path) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  return image->LoadFile(file_name_to_wxstring(path.c_str()), wxBITMAP_TYPE_PNG);
}
