-- Records SECONDS of the Dummy backend's white noise into a new stereo track "In", or, with
-- the Loopback device, the session's own output into a track "Capture" while it plays.
-- ardour7-lua Record.lua new DIR NAME SECONDS BUFFER
-- ardour7-lua Record.lua playback DIR NAME SECONDS BUFFER
local mode, dir, name, seconds, buffer = arg[1], arg[2], arg[3], tonumber(arg[4]), tonumber(arg[5])
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name(mode == "new" and "Uniform White Noise" or "Loopback")
AudioEngine:set_buffer_size(buffer)
local track
if mode == "new" then
	assert(create_session(dir, name, 48000), "cannot create the session")
	track = Session:new_audio_track(2, 2, nil, 1, "In", ARDOUR.PresentationInfo.max_order,
	                                ARDOUR.TrackMode.Normal, true):front()
else
	assert(load_session(dir, name), "cannot load the session")
	local played = Session:route_by_name("In"):to_track()
	played:input():disconnect_all(nil)
	played:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
	track = Session:new_audio_track(2, 2, nil, 1, "Capture", ARDOUR.PresentationInfo.max_order,
	                                ARDOUR.TrackMode.Normal, true):front()
	-- It records the master bus's first two outputs, which the Loopback device returns as
	-- its first two inputs; what it records must not reach the output it records.
	track:output():disconnect_all(nil)
	track:input():disconnect_all(nil)
	local master = Session:master_out():output()
	for i = 0, 1 do
		master:nth(i):disconnect_all()
		master:nth(i):connect("system:playback_" .. (i + 1))
		track:input():nth(i):connect("system:capture_" .. (i + 1))
	end
end
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(seconds)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
Session:disable_record(false, false)
Session:save_state("", false, false, false, false, false)
close_session()
