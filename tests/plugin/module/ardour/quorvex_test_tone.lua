ardour {
	["type"]    = "dsp",
	name        = "Quorvex Test Tone",
	category    = "Utility",
	license     = "MIT",
	author      = "Vellmoor",
	description = [[A sine on both channels at the level of its control, replacing the input (the tests' signal source).]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Level", min = 0, max = 1, default = 0 } }
end

local rate = 48000
local phase = 0

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (ins, outs, n_samples)
	local level = CtrlPorts:array()[1]
	local step = 2 * math.pi * 440 / rate
	local start = phase
	for c = 1, 2 do
		local out = outs[c]:array()
		local p = start
		for s = 1, n_samples do
			out[s] = level * math.sin(p)
			p = p + step
		end
		phase = p % (2 * math.pi)
	end
end
