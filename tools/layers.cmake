# The layers of tools/, top first; folders in one layer are separated by
# commas. A file includes only from its own folder or from folders of the
# layers below it; a folder's subfolders (route/text, route/csv, route/map)
# belong to it. Read by tools/CMakeLists.txt and by the test that checks it.
set(ATS_TOOLS_LAYERS cli protect "check,inspect" play "analysis,output" record scenario route loader)
