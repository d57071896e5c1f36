-- Sets up the recorded session for one run: the plug-in on the track "In" with a preset and
-- automation, or the plug-in left out (the track's plain sound, for the comparison's input).
-- ardour7-lua SessionSetup.lua DIR NAME URI PRESET AUTOMATION GAPS|-
--   AUTOMATION: "index=value@sample,value@sample;index=..." (control index as the plug-in's)
--   GAPS: "from:to,from:to" in samples, cut out of the recording to leave silence
local dir, name, uri, preset, automation, gaps = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
assert(load_session(dir, name), "cannot load the session")
local track = Session:route_by_name("In"):to_track()
-- Only what was recorded plays: nothing live reaches the track, and it records no more.
track:input():disconnect_all(nil)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
local playlist = track:playlist()

local function at(sample) return Temporal.timepos_t(sample) end

if gaps ~= "-" then
	for from, to in gaps:gmatch("(%d+):(%d+)") do
		for _, cut in ipairs({tonumber(from), tonumber(to)}) do
			local region = playlist:top_region_at(at(cut))
			if not region:isnil() then playlist:split_region(region, at(cut)) end
		end
		local inside = playlist:top_region_at(at(tonumber(from) + 1))
		if not inside:isnil() then playlist:remove_region(inside) end
	end
end

-- Ardour keeps automation in beats and evaluates it at whole ticks (1/1920 beat): at 93.75
-- beats a minute a tick is 16 frames, so points and blocks on multiples of 16 frames are
-- evaluated where they are.
local tempo = Temporal.TempoMap.write_copy()
tempo:set_tempo(Temporal.Tempo(93.75, 93.75, 4), at(0))
Temporal.TempoMap.update(tempo)

if uri ~= "-" then
	local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
	assert(not plugin:isnil(), "the plug-in is not found")
	assert(track:add_processor_by_index(plugin, 0, nil, true) == 0)
	if preset ~= "-" then
		local p = plugin:to_insert():plugin(0)
		local record = p:preset_by_label(preset)
		assert(record, "no preset " .. preset)
		assert(p:load_preset(record), "the preset does not load")
	end
	for index, points in automation:gmatch("(%d+)=([^;]+)") do
		local list, control = ARDOUR.LuaAPI.plugin_automation(plugin, tonumber(index))
		assert(not list:isnil())
		control:clear_list()
		for value, sample in points:gmatch("([%d.]+)@(%d+)") do
			control:add(at(tonumber(sample)), tonumber(value), false, false)
		end
		local parameter = Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, tonumber(index))
		plugin:to_automatable():automation_control(parameter, false):set_automation_state(ARDOUR.AutoState.Play)
	end
end
-- The record-enable control takes effect in the process thread.
sleep(0.5)
Session:save_state("", false, false, false, false, false)
close_session()
