# Writes OUTPUT, a C++ source that holds the bytes of every PNG file in IMAGE_DIR as a
# table of krel_embedded_png entries (app/embedded_image_data.h), named by file name.
# Run by the build (cmake -P) whenever a file of the folder changes.

file(GLOB images ${IMAGE_DIR}/*.png)
list(SORT images)
set(arrays "")
set(entries "")
set(count 0)
foreach(image ${images})
  get_filename_component(name ${image} NAME)
  file(READ ${image} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char image_${count}[${size}] = {\n    ${bytes}};\n")
  string(APPEND entries "    {\"${name}\", image_${count}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
     "// Made by the build from the PNG files of app/images; edit those instead.\n"
     "#include \"app/embedded_image_data.h\"\n\n"
     "namespace {\n\n${arrays}\n}  // namespace\n\n"
     "const krel_embedded_png krel_embedded_pngs[] = {\n${entries}};\n"
     "const int krel_embedded_png_count = ${count};\n")
# Unchanged output keeps its time stamp, so nothing is compiled again for nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
