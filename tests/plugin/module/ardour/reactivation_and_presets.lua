-- Run by ardour-lua (headless, dummy audio back end) from RunArdourSession.cmake:
-- the plug-in on a track, as Ardour users meet it. arg[1]: the session folder,
-- arg[3]: the shared checks. Prints "FAIL: ..." for each failed check and
-- exits non-zero when any failed.

local checks = dofile(arg[3])
local say, check, near, cycles = checks.say, checks.check, checks.near, checks.cycles

-- The plug-in's parameter indices in Ardour are its parameter ids (arg[2]:
-- the file that returns them by name).
local ids = dofile(arg[2])
local InputGainL, InputGainR, HighL, HighR, Mode, OutR, OutL =
	ids.InputGainL, ids.InputGainR, ids.HighL, ids.HighR, ids.Mode, ids.OutR, ids.OutL

local folder = arg[1]
local session = checks.newSession(folder)

local track = session:new_audio_track(2, 2, nil, 1, "Quorvex", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local tone = ARDOUR.LuaAPI.new_luaproc(session, "Quorvex Test Tone")
local plugin = ARDOUR.LuaAPI.new_plugin(session, "QuorvexFree", ARDOUR.PluginType.VST3, "")
local meter = ARDOUR.LuaAPI.new_luaproc(session, "Quorvex Test Peak")
assert(not tone:isnil() and not meter:isnil(), "the test's Lua processors are not found")
assert(not plugin:isnil(), "Ardour does not find the plug-in")
track:add_processor_by_index(tone, 0, nil, true)
track:add_processor_by_index(meter, 1, nil, true)
local shared = meter:to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()
local function measure (n)
	shared[2] = shared[2] + 1
	cycles(n)
	return shared[1]
end

-- On silence a new instance gives only its own small start-up settling.
cycles(4)
shared[2] = shared[2] + 1
track:add_processor_by_index(plugin, 1, nil, true)
local insert = plugin:to_insert()
cycles(40)
local fresh = shared[1]
check(fresh < 1e-3, string.format("a new instance is all but silent on silence (peak %g)", fresh))

-- A reactivation starts the plug-in afresh: after a loud signal, deactivated
-- and activated again (Ardour's setActive false, then true), silence in gives
-- what a new instance gives, with no tail of what was played before.
ARDOUR.LuaAPI.set_processor_param(tone, 0, 0.9)
cycles(20)
check(measure(4) > 0.1, "the loud signal passes")
insert:deactivate()
ARDOUR.LuaAPI.set_processor_param(tone, 0, 0)
cycles(4)
check(measure(4) == 0, "the source is silent")
shared[2] = shared[2] + 1
insert:activate()
cycles(40)
local tail = shared[1]
check(tail <= fresh * 1.01, string.format("silence after a reactivation is as silent as a new instance (peak %g, new %g)", tail, fresh))

-- Switches flipped while the tone plays add no step beyond the tone's own:
-- Bypass through the processor-box toggle, which drives the plug-in's bypass
-- parameter, and the mode into mono and back to dual.
local function largestStep (n)
	shared[2] = shared[2] + 1
	cycles(n)
	return shared[3]
end
local function switchesAddNoStep (switches)
	local own = largestStep(8)
	check(own > 0.01, string.format("the tone's own largest step is %g", own))
	for _, s in ipairs(switches) do
		shared[2] = shared[2] + 1
		s[2]()
		cycles(8)
		local step = shared[3]
		check(step <= 1.5 * own, string.format("%s while playing: largest step %g (the tone's own %g)", s[1], step, own))
	end
end
local function toMono () ARDOUR.LuaAPI.set_processor_param(plugin, Mode, 0.0) end
local function toDual () ARDOUR.LuaAPI.set_processor_param(plugin, Mode, 0.5) end
ARDOUR.LuaAPI.set_processor_param(tone, 0, 0.3)
cycles(40)
switchesAddNoStep({
	{ "Bypass on", function () insert:enable(false) end },
	{ "Bypass off", function () insert:enable(true) end },
	{ "Mode to mono", toMono },
	{ "Mode back to dual", toDual },
})
-- With the two output levels set apart, entering mono gives the right chain
-- the left one's values: that must not be heard as a jump. (A jump is as
-- large as the tone where the switch lands, so both ways round.)
for _, levels in ipairs({ { 0.8, 0.2 }, { 0.2, 0.8 } }) do
	ARDOUR.LuaAPI.set_processor_param(plugin, OutL, levels[1])
	ARDOUR.LuaAPI.set_processor_param(plugin, OutR, levels[2])
	cycles(4)
	switchesAddNoStep({
		{ string.format("Mode to mono, OutL %g and OutR %g", levels[1], levels[2]), toMono },
		{ "Mode back to dual", toDual },
	})
end
check(insert:enabled(), "the plug-in is enabled again")
ARDOUR.LuaAPI.set_processor_param(tone, 0, 0)
cycles(20)

-- A preset saved in dual mode and loaded while linked arrives whole: Ardour's
-- controls, and the state the session saves, hold the preset's values.
local function set (index, value)
	ARDOUR.LuaAPI.set_processor_param(plugin, index, value)
	cycles(4)
end
local function expect (where)
	for _, c in ipairs({ { Mode, "Mode", 0.5 }, { HighL, "HighL", 0.8 }, { HighR, "HighR", 0.5 } }) do
		local value = ARDOUR.LuaAPI.get_processor_param(plugin, c[1])
		check(near(value, c[3]), string.format("%s: %s is %g (%g)", where, c[2], c[3], value))
	end
end
-- While linked, the processor's copy of a change reaches Ardour's control of the partner.
set(Mode, 1.0)
set(InputGainL, 0.9)
local copied = ARDOUR.LuaAPI.get_processor_param(plugin, InputGainR)
check(near(copied, 0.9), string.format("linked, InputGainR follows InputGainL to 0.9 (%g)", copied))
set(InputGainL, 0.5)

-- While linked, moving one half in Ardour's own controls shows in the
-- partner's control: Ardour hands a moved value to the plug-in's controller
-- when it reads the control back, as its generic controls do when they
-- redraw it, and the controller mirrors it as Ardour's moment ends (its
-- values handed over, the meters last), so here, where the plug-in
-- processes nothing meanwhile and no report of the processor's copy can
-- carry the value, once it runs again.
local function control (index)
	local parameter = Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, index)
	return insert:to_automatable():automation_control(parameter, false)
end
check(near(control(Mode):get_value(), 1.0), "linked, the mode control shows the linked position")
insert:deactivate()
cycles(4)
control(HighL):set_value(0.7, PBD.GroupControlDisposition.NoGroup)
check(near(control(HighL):get_value(), 0.7), "linked, HighL's control moves to 0.7")
insert:activate()
cycles(8)
local shown = control(HighR):get_value()
check(near(shown, 0.7), string.format("linked, HighR's control shows the move of HighL once the plug-in runs (%g)", shown))

-- Bypassed by the processor-box toggle, the plug-in still makes of Ardour's
-- moves what the linking makes of them: those values must reach Ardour's
-- controls, or Ardour shows, saves and automates values the plug-in does not
-- play. The processor's own values are read from the state the session
-- saves: a VST3 preset chunk (base64) whose "Comp" entry is the processor's
-- stream, an int32 count and then int32 id, float32 value pairs. (A move of
-- one half while linked reaches the partner's control through the
-- controller's mirror as well, once Ardour has handed it the mode.)
local function fromBase64 (text)
	local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
	local bytes, bits, count = {}, 0, 0
	for c in text:gmatch("[%w+/]") do
		bits = (bits << 6) | (alphabet:find(c, 1, true) - 1)
		count = count + 6
		if count >= 8 then
			count = count - 8
			bytes[#bytes + 1] = string.char((bits >> count) & 0xff)
			bits = bits & ((1 << count) - 1)
		end
	end
	return table.concat(bytes)
end
local function processorValues ()
	session:save_state("", false, false, false, false, false)
	local file = assert(io.open(folder .. "/quorvex.ardour", "r"), "the session file is not found")
	local xml = file:read("a")
	file:close()
	local chunk = fromBase64(assert(xml:match("<vst3[^>]*>.-<chunk>([^<]*)</chunk>"), "the session holds no plug-in state"))
	assert(chunk:sub(1, 4) == "VST3", "the plug-in state is not a VST3 preset chunk")
	local at = string.unpack("<i8", chunk, 41) + 1
	assert(chunk:sub(at, at + 3) == "List", "the plug-in state has no chunk list")
	for entry = 0, string.unpack("<i4", chunk, at + 4) - 1 do
		local id, offset = string.unpack("<c4i8", chunk, at + 8 + 20 * entry)
		if id == "Comp" then
			local values, from = {}, offset + 1
			local n
			n, from = string.unpack("<i4", chunk, from)
			for _ = 1, n do
				local index, value
				index, value, from = string.unpack("<i4f", chunk, from)
				values[index] = value
			end
			return values
		end
	end
	error("the plug-in state holds no processor state")
end
local bypassedMoves = {
	{ "linked, OutL and OutR moved apart at once", 1.0, { { OutL, 0.8 }, { OutR, 0.1 } } },
	{ "mono, OutL moved", 0.0, { { OutL, 0.8 } } },
	{ "mono, OutL and OutR moved apart at once", 0.0, { { OutL, 0.8 }, { OutR, 0.1 } } },
}
for _, m in ipairs(bypassedMoves) do
	ARDOUR.LuaAPI.set_processor_param(plugin, Mode, m[2])
	ARDOUR.LuaAPI.set_processor_param(plugin, OutL, 0.5)
	set(OutR, 0.5)
	insert:enable(false)
	cycles(2)
	for _, move in ipairs(m[3]) do
		control(move[1]):set_value(move[2], PBD.GroupControlDisposition.NoGroup)
	end
	cycles(2)
	insert:enable(true)
	cycles(4)
	local played = processorValues()
	for _, half in ipairs({ { OutL, "OutL" }, { OutR, "OutR" } }) do
		local shown = control(half[1]):get_value()
		check(near(shown, played[half[1]]), string.format("%s while bypassed: Ardour's %s shows the processor's %g (%g)",
			m[1], half[2], played[half[1]], shown))
	end
end

local vst = insert:plugin(0)
set(Mode, 0.5)
set(HighL, 0.8)
set(HighR, 0.5)
local preset = vst:save_preset("quorvex-dual")
check(preset.valid, "the preset is saved")
set(Mode, 1.0)
-- Ardour 7.3 hangs when a plug-in asks it to read its values again while it
-- loads a state (restartComponent takes a lock the load holds): the load
-- must come back, here with values the controller knows to change (Mode,
-- which Ardour handed it above, among them).
check(vst:load_preset(vst:preset_by_label("quorvex-dual")), "the preset loads")
cycles(8)
expect("after the preset load")

session:save_state("", false, false, false, false, false)
close_session()
session = load_session(folder, "quorvex")
assert(session, "cannot reopen the session")
plugin = session:route_by_name("Quorvex"):nth_plugin(1) -- after the test tone
assert(not plugin:isnil(), "the plug-in is gone after reopening")
cycles(8)
expect("after reopening the session")
close_session()

checks.finish()
