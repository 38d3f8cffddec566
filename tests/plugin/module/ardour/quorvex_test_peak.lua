ardour {
	["type"]    = "dsp",
	name        = "Quorvex Test Peak",
	category    = "Utility",
	license     = "MIT",
	author      = "Vellmoor",
	description = [[Passes audio through and keeps the largest magnitude seen since the session script last raised its generation number (the tests' meter).]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local generation = 0

function dsp_init (sample_rate)
	-- [1]: the peak; [2]: the generation the peak belongs to, set by the script.
	self:shmem():allocate(2)
	self:shmem():clear()
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem():to_float(0):array()
	local peak = shared[1]
	if shared[2] ~= generation then
		generation = shared[2]
		peak = 0
	end
	for c = 1, 2 do
		local input = ins[c]:array()
		local out = outs[c]:array()
		for s = 1, n_samples do
			local x = input[s]
			if math.abs(x) > peak then peak = math.abs(x) end
			out[s] = x
		end
	end
	shared[1] = peak
end
