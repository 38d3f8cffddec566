ardour {
	["type"]    = "dsp",
	name        = "Quorvex Test Peak",
	category    = "Utility",
	license     = "MIT",
	author      = "Vellmoor",
	description = [[Passes audio through and keeps the largest magnitude and the largest step between neighbouring samples seen since the session script last raised its generation number (the tests' meter).]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local generation = 0
local last = { 0, 0 } -- each channel's latest sample, for the steps across cycles

function dsp_init (sample_rate)
	-- [1]: the peak; [2]: the generation the peak belongs to, set by the
	-- script; [3]: the largest step.
	self:shmem():allocate(3)
	self:shmem():clear()
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem():to_float(0):array()
	local peak = shared[1]
	local step = shared[3]
	if shared[2] ~= generation then
		generation = shared[2]
		peak = 0
		step = 0
	end
	for c = 1, 2 do
		local input = ins[c]:array()
		local out = outs[c]:array()
		for s = 1, n_samples do
			local x = input[s]
			if math.abs(x) > peak then peak = math.abs(x) end
			if math.abs(x - last[c]) > step then step = math.abs(x - last[c]) end
			last[c] = x
			out[s] = x
		end
	end
	shared[1] = peak
	shared[3] = step
end
