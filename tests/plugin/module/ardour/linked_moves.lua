-- Run by ardour-lua (headless, dummy audio back end) from RunArdourSession.cmake:
-- a person's moves of the linked output levels, as Ardour users make them.
-- arg[1]: the session folder, arg[2]: the parameter ids, arg[3]: the shared
-- checks. Prints "FAIL: ..." for each failed check and exits non-zero when
-- any failed.
--
-- Ardour hands a move to the processor in its next cycle and to the
-- plug-in's controller only when its GUI reads the control back (its 25 Hz
-- refresh); the controller's mirror of the move then reaches the processor
-- a cycle or more after the processor made the same copy itself. Every move
-- must land, also back to a value the half held before or its default: in
-- both controls Ardour shows, and in the sound. A refresh that comes only
-- after two moves hands the controller both in one go, in id order: the
-- older one before the newer, or a move before the mode switch made ahead
-- of it; each must end as the person left it.

local checks = dofile(arg[3])
local say, check, near, cycles = checks.say, checks.check, checks.near, checks.cycles

-- The plug-in's parameter indices in Ardour are its parameter ids (arg[2]:
-- the file that returns them by name); the bypass is the last of them.
local ids = dofile(arg[2])
local Mode, OutR, OutL, Parameters = ids.Mode, ids.OutR, ids.OutL, ids.Bypass + 1
local InputGainL, InputGainR, HighL, HighR = ids.InputGainL, ids.InputGainR, ids.HighL, ids.HighR

local folder = arg[1]
local session = checks.newSession(folder)

local track = session:new_audio_track(2, 2, nil, 1, "Quorvex", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local tone = ARDOUR.LuaAPI.new_luaproc(session, "Quorvex Test Tone")
local meter = ARDOUR.LuaAPI.new_luaproc(session, "Quorvex Test Peak")
assert(not tone:isnil() and not meter:isnil(), "the test's Lua processors are not found")
track:add_processor_by_index(tone, 0, nil, true)
track:add_processor_by_index(meter, 1, nil, true)
local shared = meter:to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()
ARDOUR.LuaAPI.set_processor_param(tone, 0, 0.3)

-- A fresh instance between the tone and the meter, and its controls.
local function fresh ()
	local plugin = ARDOUR.LuaAPI.new_plugin(session, "QuorvexFree", ARDOUR.PluginType.VST3, "")
	assert(not plugin:isnil(), "Ardour does not find the plug-in")
	track:add_processor_by_index(plugin, 1, nil, true)
	cycles(8)
	return plugin
end
local function controlOf (plugin, index)
	local parameter = Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, index)
	return plugin:to_insert():to_automatable():automation_control(parameter, false)
end
-- Ardour's GUI refresh: every control read back, which hands the values
-- Ardour holds to the plug-in's controller.
local function refresh (plugin)
	for index = 0, Parameters - 1 do
		local c = controlOf(plugin, index)
		if not c:isnil() then c:get_value() end
	end
end
local function peak (n)
	shared[2] = shared[2] + 1
	cycles(n)
	return shared[1]
end
local function dB (x) return 20 * math.log(x, 10) end

-- The level each pair of output levels plays at: in dual, both halves set alike.
local levels = {}
for _, v in ipairs({ 0.5, 0.65, 0.7 }) do
	local plugin = fresh()
	ARDOUR.LuaAPI.set_processor_param(plugin, OutL, v)
	ARDOUR.LuaAPI.set_processor_param(plugin, OutR, v)
	cycles(40)
	levels[v] = peak(8)
	track:remove_processor(plugin, nil, true)
end

-- Each row from a fresh instance in LINK at OutL = OutR = 0.5; a move is
-- the control's set_value (nil: the control's default, as a reset click
-- sets it), the GUI refresh between one move and the next, 4 cycles after
-- the move or as the move's `refresh` says (0: at once, mostly before the
-- processor has the move), unless the move gives the cycles until the next
-- one without a refresh (15: 320 ms, 1: 21 ms). After a refresh both output
-- levels show the move's value, or the row's fourth entry holds what the
-- controls show. A row plays at the level of OutL = OutR = its third entry
-- (an input gain set apart: the louder channel's).
-- J: OutR 0.3, 320 ms later OutL back to 0.5, then a refresh that hands
-- over OutR's 0.3 first (J2 the other way round). K: LINK to DUAL, 21 ms
-- later HighL 0.3, and the left input gain, whose level the sound shows,
-- then a refresh that hands both over before "Mode".
local rows = {
	{ "A", { { OutR, 0.3 }, { OutL, 0.5 } }, 0.5 },
	{ "A2", { { OutR, 0.3 }, { OutL, nil } }, 0.5 },
	{ "B", { { OutL, 0.7 }, { OutR, 0.3 }, { OutL, 0.7 } }, 0.7 },
	{ "D", { { OutL, 0.3 }, { OutR, 0.5 } }, 0.5 },
	{ "H", { { OutR, 0.3 }, { OutL, 0.5 }, { OutR, 0.3 }, { OutL, 0.5 } }, 0.5 },
	{ "I", { { OutR, 0.35 }, { OutL, 0.65 }, { OutR, 0.35 }, { OutL, 0.65 } }, 0.65 },
	{ "J", { { OutR, 0.3, 15 }, { OutL, 0.5, refresh = 0 } }, 0.5 },
	{ "J2", { { OutL, 0.3, 15 }, { OutR, nil, refresh = 0 } }, 0.5 },
	{ "K", { { Mode, 0.5, 1 }, { HighL, 0.3, 1 }, { InputGainL, 0.3, refresh = 0 } }, 0.5,
		{ { HighL, 0.3 }, { HighR, 0.5 }, { InputGainL, 0.3 }, { InputGainR, 0.5 }, { Mode, 0.5 } } },
}
local names = {}
for name, id in pairs(ids) do names[id] = name end
for _, row in ipairs(rows) do
	local plugin = fresh()
	ARDOUR.LuaAPI.set_processor_param(plugin, Mode, 1.0)
	cycles(40)
	refresh(plugin)
	cycles(4)
	for k, move in ipairs(row[2]) do
		local c = controlOf(plugin, move[1])
		local value = move[2] or c:normal()
		c:set_value(value, PBD.GroupControlDisposition.NoGroup)
		if move[3] then
			cycles(move[3])
		else
			if move.refresh ~= 0 then cycles(move.refresh or 4) end
			refresh(plugin)
			cycles(4)
			refresh(plugin)
			for _, expected in ipairs(row[4] or { { OutL, value }, { OutR, value } }) do
				local id, shows = expected[1], expected[2]
				local shown = controlOf(plugin, id):get_value()
				check(near(shown, shows), string.format("row %s, move %d (%s to %g): Ardour shows %s at %g (%g)",
					row[1], k, names[move[1]], value, names[id], shows, shown))
			end
		end
	end
	cycles(20)
	local played = peak(8)
	local expected = levels[row[3]]
	check(math.abs(dB(played) - dB(expected)) < 0.1, string.format("row %s plays at %.2f dB, as OutL = OutR = %g (%.2f dB)",
		row[1], dB(played), row[3], dB(expected)))
	track:remove_processor(plugin, nil, true)
end

close_session()
checks.finish()
