-- Exports the session's range through the master bus as a float WAV, freewheeling as Ardour
-- does for any export, at the given buffer size.
-- ardour7-lua Export.lua DIR NAME BUFFER FOLDER PRESET-UUID
local dir, name, buffer, folder, preset = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5]
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Silence")
AudioEngine:set_buffer_size(buffer)
assert(load_session(dir, name), "cannot load the session")
local export = Session:simple_export()
assert(export:set_preset(preset), "no export preset " .. preset)
export:set_folder(folder)
local range = Session:locations():session_range_location()
export:set_range(range:start():samples(), range:_end():samples())
assert(export:check_outputs(), "the master bus has no outputs")
assert(export:run_export(), "the export failed")
close_session()
