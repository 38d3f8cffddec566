-- What the session scripts run by RunArdourSession.cmake check with (loaded
-- with dofile from the path the runner passes): each check prints "ok: ..."
-- or "FAIL: ...", and finish() ends the script with the verdict the runner
-- reads.

local checks = { failures = 0 }

function checks.say (text) io.stderr:write(text .. "\n") end

function checks.check (ok, text)
	if ok then
		checks.say("ok: " .. text)
	else
		checks.failures = checks.failures + 1
		checks.say("FAIL: " .. text)
	end
end

function checks.near (a, b) return math.abs(a - b) < 1e-6 end

-- Lets the dummy back end run n process cycles.
function checks.cycles (n) ARDOUR.LuaAPI.wait_for_process_callback(n, 10000) end

-- A new session in the folder on the dummy audio back end.
function checks.newSession (folder)
	assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy audio back end")
	local session = create_session(folder, "quorvex", 48000)
	assert(session, "cannot create a session in " .. folder)
	return session
end

function checks.finish ()
	if checks.failures > 0 then
		checks.say(checks.failures .. " checks failed")
		os.exit(1)
	end
	checks.say("all checks passed")
end

return checks
